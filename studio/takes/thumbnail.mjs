// Pose thumbnails of a take, for its cards and the timeline strip: front views drawn from a
// private rig built once for each motion the take has had; the take store keeps it with the
// motion and frees it with it.
import { startedEngine } from '../core/engine-client.mjs';
import { thumbnailOf } from './take-store.mjs';

const DEFAULT_ACCENT = '#4fd6a3';
// The card canvas size before it has been laid out.
const DEFAULT_WIDTH = 140;
const DEFAULT_HEIGHT = 50;
// A card's frame-0 figure fills this share of the height.
const CARD_FIGURE_SHARE = 0.8;
// The ground line sits this share of a cell's height above its bottom.
const FLOOR_SHARE = 0.08;
const LINE_SHARE = 0.04;
const MIN_LINE = 1.2;

// A thumbnail rig for the motion, with its frame-0 figure height and lowest point (the ground).
function makeThumbnail(take) {
  const rig = new (startedEngine().SourceRig)(take);
  rig.pose(0, false);
  const positions = rig.positions();
  let low = Infinity;
  let high = -Infinity;
  for (let i = 1; i < positions.length; i += 3) {
    low = Math.min(low, positions[i]);
    high = Math.max(high, positions[i]);
  }
  return { rig, height: Math.max(high - low, 1e-6), ground: low };
}

const thumbnail = (clip) => thumbnailOf(clip.data, makeThumbnail);

// The frame-0 figure height of the take's thumbnail rig, which scales every drawing of it.
export function thumbHeight(clip) {
  return thumbnail(clip).height;
}

function accentColour(el) {
  return getComputedStyle(el).getPropertyValue('--accent').trim() || DEFAULT_ACCENT;
}

// Draws the take's pose at a frame into the cell (x0, y0, w, h) of a canvas, with the stroke
// style the caller set: every stick one line, centred on the root's X, the frame-0 ground line
// near the cell's bottom, depth dropped.
export function paintPose(ctx, clip, frame, { x0, y0, w, h }, scale) {
  const { rig, ground } = thumbnail(clip);
  rig.pose(frame, false);
  // Both views are read with no engine call after them, so neither can go stale.
  const ends = rig.sticks();
  const positions = rig.positions();
  const rootX = positions[0];
  const x = (node) => x0 + (positions[node * 3] - rootX) * scale + w / 2;
  const y = (node) => y0 + h - (positions[node * 3 + 1] - ground) * scale - FLOOR_SHARE * h;
  ctx.lineWidth = Math.max(MIN_LINE, LINE_SHARE * h);
  ctx.lineCap = 'round';
  ctx.beginPath();
  for (let i = 0; i < ends.length; i += 2) {
    ctx.moveTo(x(ends[i]), y(ends[i]));
    ctx.lineTo(x(ends[i + 1]), y(ends[i + 1]));
  }
  ctx.stroke();
}

// A card's thumbnail. The canvas is already placed, so that it can take its shown size.
export function drawPoseThumb(canvas, clip, frame) {
  const ratio = window.devicePixelRatio;
  const shown = canvas.clientWidth > 0 && canvas.clientHeight > 0;
  canvas.width = Math.round((shown ? canvas.clientWidth : DEFAULT_WIDTH) * ratio);
  canvas.height = Math.round((shown ? canvas.clientHeight : DEFAULT_HEIGHT) * ratio);
  const { width, height } = canvas;
  const ctx = canvas.getContext('2d');
  ctx.strokeStyle = accentColour(canvas);
  const scale = (CARD_FIGURE_SHARE * height) / thumbHeight(clip);
  paintPose(ctx, clip, frame, { x0: 0, y0: 0, w: width, h: height }, scale);
}

// Card thumbnails: a front view of the take a third of the way in, drawn from a private rig
// that is kept on the take record and rebuilt only when the take's motion is another record.
import { startedEngine } from './engine-client.mjs';

const DEFAULT_ACCENT = '#4fd6a3';
// The canvas size before it has been laid out.
const DEFAULT_WIDTH = 140;
const DEFAULT_HEIGHT = 50;
// The frame-0 figure fills this share of the height, its lowest point this share above the
// bottom edge.
const FIGURE_SHARE = 0.8;
const FLOOR_SHARE = 0.08;
const LINE_SHARE = 0.04;
const MIN_LINE = 1.2;

// The take's thumbnail rig, with its frame-0 height and lowest point.
function thumbRig(clip) {
  if (clip._thumbFor === clip.data) return clip._thumbRig;
  clip._thumbRig?.delete();
  const rig = new (startedEngine().SourceRig)(clip.data);
  rig.pose(0, false);
  const positions = rig.positions();
  let low = Infinity;
  let high = -Infinity;
  for (let i = 1; i < positions.length; i += 3) {
    low = Math.min(low, positions[i]);
    high = Math.max(high, positions[i]);
  }
  Object.assign(clip, { _thumbRig: rig, _thumbH: high - low, _thumbG: low, _thumbFor: clip.data });
  return rig;
}

// Draws into a canvas that is already placed, so that it can take its shown size.
export function drawThumbnail(canvas, clip) {
  const rig = thumbRig(clip);
  rig.pose(Math.floor(clip.data.numFrames / 3), false);

  const ratio = window.devicePixelRatio;
  const shown = canvas.clientWidth > 0 && canvas.clientHeight > 0;
  canvas.width = Math.round((shown ? canvas.clientWidth : DEFAULT_WIDTH) * ratio);
  canvas.height = Math.round((shown ? canvas.clientHeight : DEFAULT_HEIGHT) * ratio);
  const { width, height } = canvas;

  const ctx = canvas.getContext('2d');
  ctx.strokeStyle = getComputedStyle(canvas).getPropertyValue('--accent').trim() || DEFAULT_ACCENT;
  ctx.lineWidth = Math.max(MIN_LINE, LINE_SHARE * height);
  ctx.lineCap = 'round';

  // Both views are read with no engine call after them, so neither can go stale.
  const ends = rig.sticks();
  const positions = rig.positions();
  const scale = (FIGURE_SHARE * height) / clip._thumbH;
  const rootX = positions[0];
  const x = (node) => width / 2 + (positions[node * 3] - rootX) * scale;
  const y = (node) => height * (1 - FLOOR_SHARE) - (positions[node * 3 + 1] - clip._thumbG) * scale;
  ctx.beginPath();
  for (let i = 0; i < ends.length; i += 2) {
    ctx.moveTo(x(ends[i]), y(ends[i]));
    ctx.lineTo(x(ends[i + 1]), y(ends[i + 1]));
  }
  ctx.stroke();
}

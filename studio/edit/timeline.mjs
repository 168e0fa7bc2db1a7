// The timeline zone: the thumbnail strip under its time ruler, and scrubbing and the IN/OUT
// handle drags on it. Its playhead is the transport's (stage/playback.mjs).
import { EVENTS, emit, on } from '../core/events.mjs';
import { fixed } from '../stage/clock.mjs';
import { setFrame, setPlaying } from '../stage/playback.mjs';
import { state } from '../core/state.mjs';
import { paintPose, thumbHeight } from '../takes/thumbnail.mjs';
import { layoutTrim, setTrimIn, setTrimOut, trimShown, wireTrim } from './trim.mjs';

const STRIP_COLOUR = 'rgba(79,214,163,.78)';
const SEPARATOR_COLOUR = 'rgba(0,0,0,.35)';
// About one cell per 64 px, within these bounds.
const CELL_PX = 64;
const MIN_CELLS = 6;
const MAX_CELLS = 16;
const STRIP_FIGURE_SHARE = 0.78;
const RULER_STEPS = 5;
// Dragged ends stay this many frames apart.
const MIN_TRIM_GAP = 2;

const byId = (id) => document.getElementById(id);
const activeTake = () => state.clips[state.activeIdx] ?? null;

// The frame under the pointer: the zone's width spans the whole take.
export function frameAtX(clientX) {
  const clip = activeTake();
  const box = byId('tl-zone').getBoundingClientRect();
  if (!clip || box.width === 0) return 0;
  const t = Math.min(Math.max((clientX - box.left) / box.width, 0), 1);
  return Math.floor(t * (clip.data.numFrames - 1) + 0.5);
}

export function drawRuler() {
  const ruler = byId('tl-ruler');
  const clip = activeTake();
  if (!clip) {
    ruler.replaceChildren();
    return;
  }
  const seconds = clip.data.numFrames * clip.data.frameTime;
  const labels = [];
  for (let i = 0; i <= RULER_STEPS; i += 1) {
    labels.push(Object.assign(document.createElement('span'), {
      textContent: `${fixed((seconds * i) / RULER_STEPS, 1)}s`,
    }));
  }
  ruler.replaceChildren(...labels);
}

// Evenly spaced poses of the take across the zone, first and last frame included.
export function drawThumbs() {
  const canvas = byId('tl-strip');
  const shownWidth = canvas.clientWidth;
  if (shownWidth === 0) return;
  const ratio = window.devicePixelRatio;
  // Resizing also clears what was drawn before.
  canvas.width = Math.round(shownWidth * ratio);
  canvas.height = Math.round(canvas.clientHeight * ratio);
  const clip = activeTake();
  if (!clip) return;

  const { width, height } = canvas;
  const ctx = canvas.getContext('2d');
  const F = clip.data.numFrames;
  const n = Math.max(MIN_CELLS, Math.min(MAX_CELLS, Math.round(shownWidth / CELL_PX)));
  const cellWidth = width / n;
  const scale = (STRIP_FIGURE_SHARE * height) / thumbHeight(clip);
  ctx.strokeStyle = STRIP_COLOUR;
  for (let i = 0; i < n; i += 1) {
    const frame = Math.min(F - 1, Math.round((i * (F - 1)) / (n - 1)));
    paintPose(ctx, clip, frame, { x0: i * cellWidth, y0: 0, w: cellWidth, h: height }, scale);
  }
  ctx.strokeStyle = SEPARATOR_COLOUR;
  ctx.lineWidth = ratio;
  ctx.beginPath();
  for (let i = 1; i < n; i += 1) {
    ctx.moveTo(i * cellWidth, 0);
    ctx.lineTo(i * cellWidth, height);
  }
  ctx.stroke();
}

// Everything of the timeline that shows the selected take.
function redrawTimeline() {
  drawRuler();
  drawThumbs();
  emit(EVENTS.timelineRedrawn);
  layoutTrim();
}

// What a press on the zone started: 'scrub', or the end of the range being dragged ('in', 'out').
let drag = null;

function dragTo(clientX) {
  const frame = frameAtX(clientX);
  if (drag === 'scrub') {
    setPlaying(false);
    if (activeTake()) setFrame(frame);
    return;
  }
  const [a, b] = trimShown();
  if (drag === 'in') setTrimIn(Math.min(frame, b - MIN_TRIM_GAP));
  else setTrimOut(Math.max(frame, a + MIN_TRIM_GAP));
}

function startDrag(kind, e) {
  if (e.button !== 0) return;
  // The zone under a handle must not start a scrub, and the press selects no text.
  e.stopPropagation();
  e.preventDefault();
  // Moves and the release keep coming even when the pointer leaves the window.
  e.currentTarget.setPointerCapture(e.pointerId);
  drag = kind;
}

function wireTimeline() {
  wireTrim();
  byId('tl-handle-in').addEventListener('pointerdown', (e) => startDrag('in', e));
  byId('tl-handle-out').addEventListener('pointerdown', (e) => startDrag('out', e));
  byId('tl-zone').addEventListener('pointerdown', (e) => {
    startDrag('scrub', e);
    if (drag === 'scrub') dragTo(e.clientX);
  });
  window.addEventListener('pointermove', (e) => {
    if (drag) dragTo(e.clientX);
  });
  const release = () => { drag = null; };
  window.addEventListener('pointerup', release);
  window.addEventListener('pointercancel', release);
  window.addEventListener('resize', () => {
    drawThumbs();
    layoutTrim();
  });
}

export function installTimeline() {
  wireTimeline();
  on(EVENTS.selectionChanged, redrawTimeline);
}

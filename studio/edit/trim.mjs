// The trim range: the IN and OUT fields of the transport row, their shading and handles over
// the timeline strip, the summary of the export panel, and the range row (Set In, Set Out,
// Label, Clear; its export is the export panel's). Each reader of the fields has its own rule for
// what they mean. A selected take starts with the whole take as its range.
import { EVENTS, emit, on } from '../core/events.mjs';
import { shownFrame, state } from '../core/state.mjs';
import { setFrame, setPlaying } from '../stage/playback.mjs';
import { selectClip } from '../takes/clips.mjs';
import { toast } from '../ui/notice.mjs';
import { newRegion } from './regions.mjs';

// Handles are 14 px wide, centred on their frame.
const HANDLE_HALF = 7;

const byId = (id) => document.getElementById(id);
const activeTake = () => state.clips[state.activeIdx] ?? null;
const clamp = (v, lo, hi) => Math.min(Math.max(v, lo), hi);

// A field's base-10 whole number, or null when it holds none.
function fieldNumber(id) {
  const n = Number.parseInt(byId(id).value, 10);
  return Number.isNaN(n) ? null : n;
}

// As shown: an empty field counts as 0, nothing is clamped.
export function trimShown() {
  return [fieldNumber('trim-in') ?? 0, fieldNumber('trim-out') ?? 0];
}

// As edits read the range (crop, loop, export): an empty field counts as 0, IN is at least 0
// and OUT at most the last frame.
export function trimEdit(numFrames) {
  const [a, b] = trimShown();
  return [Math.max(a, 0), Math.min(b, numFrames - 1)];
}

// The range an edit of the take should cut to, or null when it is the whole take.
export function trimSet(clip) {
  const { numFrames } = clip.data;
  const [a, b] = trimEdit(numFrames);
  return a > 0 || b < numFrames - 1 ? [a, b] : null;
}

// As the range buttons read it: a missing IN is the first frame and a missing OUT the last;
// both inside the take, OUT not before IN.
export function trimRange(numFrames) {
  const last = numFrames - 1;
  const a = clamp(fieldNumber('trim-in') ?? 0, 0, last);
  return [a, clamp(fieldNumber('trim-out') ?? last, a, last)];
}

export function setTrimIn(frame) {
  byId('trim-in').value = String(frame);
  layoutTrim();
}

export function setTrimOut(frame) {
  byId('trim-out').value = String(frame);
  layoutTrim();
}

// The whole take, as a newly selected take starts.
export function resetTrim(numFrames) {
  byId('trim-in').value = '0';
  setTrimOut(numFrames - 1);
}

export function updateTrimInfo() {
  const clip = activeTake();
  const info = byId('trim-info');
  if (!clip) {
    info.textContent = '';
    return;
  }
  const F = clip.data.numFrames;
  const [a, b] = trimShown();
  info.textContent = a === 0 && b === F - 1
    ? `full clip · ${F} frames`
    : `trimmed ${a}–${b} · ${b - a + 1} frames`;
}

// Shades what lies outside IN..OUT and puts the handles on both ends.
export function layoutTrim() {
  updateTrimInfo();
  const clip = activeTake();
  const [shadeIn, shadeOut, handleIn, handleOut] =
    ['tl-shade-in', 'tl-shade-out', 'tl-handle-in', 'tl-handle-out'].map(byId);
  for (const el of [shadeIn, shadeOut, handleIn, handleOut]) el.hidden = !clip;
  if (!clip) return;
  const width = byId('tl-zone').clientWidth;
  // A one-frame take has no span to divide by; its handles both sit at the left.
  const span = Math.max(1, clip.data.numFrames - 1);
  const [a, b] = trimShown();
  const xa = (a / span) * width;
  const xb = (b / span) * width;
  shadeIn.style.width = `${Math.max(0, xa)}px`;
  shadeOut.style.left = `${xb}px`;
  handleIn.style.left = `${xa - HANDLE_HALF}px`;
  handleOut.style.left = `${xb - HANDLE_HALF}px`;
}

// Marks IN..OUT as a region.
function labelRange() {
  const clip = activeTake();
  if (!clip) {
    toast('Load a clip first');
    return;
  }
  const [a, b] = trimRange(clip.data.numFrames);
  if (b <= a) {
    toast('Set In and Set Out first - the range is empty');
    return;
  }
  clip.actions = [...(clip.actions ?? []), newRegion(a, b)];
  emit(EVENTS.takesChanged);
  toast('Region added - click it on the REGIONS lane to name it');
}

function clearRange() {
  const clip = activeTake();
  if (!clip) {
    toast('Load a clip first');
    return;
  }
  resetTrim(clip.data.numFrames);
  toast('Range cleared - the whole clip is selected again');
}

// Re-selects a take whose motion an edit replaced, keeping the playhead (within the take), the
// IN and OUT fields and whether it was playing; a take no longer in the list only leaves its card.
export function reselectKeepingPlace(clip) {
  const index = state.clips.indexOf(clip);
  if (index < 0) {
    emit(EVENTS.cardsChanged);
    return;
  }
  const { frameFloat, playing } = state;
  const [a, b] = trimShown();
  selectClip(index);
  setTrimIn(a);
  setTrimOut(b);
  setPlaying(playing);
  setFrame(Math.min(frameFloat, clip.data.numFrames - 1));
}

export function wireTrim() {
  for (const id of ['trim-in', 'trim-out']) byId(id).addEventListener('input', layoutTrim);
  byId('set-in').addEventListener('click', () => setTrimIn(shownFrame()));
  byId('set-out').addEventListener('click', () => setTrimOut(shownFrame()));
  byId('label-range').addEventListener('click', labelRange);
  byId('clear-range').addEventListener('click', clearRange);
  on(EVENTS.selectionChanged, () => {
    const clip = activeTake();
    if (clip) resetTrim(clip.data.numFrames);
  });
}

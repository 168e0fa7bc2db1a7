// The FEET lane under the timeline: the selected take's plants as blocks (left foot in the upper
// row, right in the lower), the plants removed by hand as dashed outlines. A click on a block
// removes its plant, a click on a removed one restores it, a drag over empty lane adds a plant.
import { EVENTS, on } from '../core/events.mjs';
import { state } from '../core/state.mjs';
import { toast } from '../ui/notice.mjs';
import { detectedPlants } from '../stage/contacts.mjs';
import { editContacts } from './plant-edits.mjs';
import { removedPlants } from './plant-list.mjs';

const SIDES = { L: ['left', 'Left'], R: ['right', 'Right'] };
// The shortest plant detection keeps, in seconds.
const MIN_PLANT_S = 0.12;

const lane = () => document.getElementById('tl-contacts');
const activeTake = () => state.clips[state.activeIdx] ?? null;

// The plants the lane shows: those the recipe stored, else those found now.
function shownPlants(clip) {
  return clip.contacts ?? detectedPlants(clip);
}

function block(side, a, b, last, removed) {
  const [cls, word] = SIDES[side];
  const el = document.createElement('div');
  el.className = `tl-contact ${cls}${removed ? ' removed' : ''}`;
  el.style.left = `${(a / last) * 100}%`;
  el.style.width = `${(Math.max(1, b - a) / last) * 100}%`;
  el.title = removed
    ? `${word} plant removed, frames ${a}–${b}. Click to restore.`
    : `${word} foot planted, frames ${a}–${b}. Click to remove.`;
  Object.assign(el.dataset, { side, a: String(a), b: String(b), on: removed ? '1' : '0' });
  return el;
}

export function drawContactBlocks() {
  const el = lane();
  const label = el.querySelector('.tl-lane-label');
  const clip = activeTake();
  const plants = clip ? shownPlants(clip) : null;
  const removed = clip ? removedPlants(clip) : [];
  const any = plants && (plants.L.length || plants.R.length);
  el.hidden = !any && !removed.length;
  if (el.hidden) {
    el.replaceChildren(label);
    return;
  }
  const last = Math.max(1, clip.data.numFrames - 1);
  const blocks = [];
  for (const side of ['L', 'R']) {
    for (const [a, b] of plants?.[side] ?? []) blocks.push(block(side, a, b, last, false));
  }
  for (const [side, a, b] of removed) blocks.push(block(side, a, b, last, true));
  el.replaceChildren(label, ...blocks);
}

// The frame under the pointer, within the take.
function frameAt(clientX, clip) {
  const box = lane().getBoundingClientRect();
  const last = clip.data.numFrames - 1;
  const t = box.width > 0 ? (clientX - box.left) / box.width : 0;
  return Math.min(Math.max(Math.round(t * last), 0), last);
}

// A drag adding a plant: { clip, side, from, to, ghost }.
let adding = null;

function placeGhost() {
  const { clip, from, to, ghost } = adding;
  const last = Math.max(1, clip.data.numFrames - 1);
  const lo = Math.min(from, to);
  ghost.style.left = `${(lo / last) * 100}%`;
  ghost.style.width = `${(Math.max(1, Math.abs(to - from)) / last) * 100}%`;
}

function startAdding(e, clip) {
  const box = lane().getBoundingClientRect();
  const side = e.clientY < box.top + box.height / 2 ? 'L' : 'R';
  const ghost = document.createElement('div');
  ghost.className = `tl-contact ghost ${SIDES[side][0]}`;
  lane().append(ghost);
  const from = frameAt(e.clientX, clip);
  adding = { clip, side, from, to: from, ghost };
  placeGhost();
  e.currentTarget.setPointerCapture(e.pointerId);
}

function finishAdding() {
  const { clip, side, from, to, ghost } = adding;
  adding = null;
  ghost.remove();
  if (activeTake() !== clip) return;
  const [lo, hi] = from <= to ? [from, to] : [to, from];
  const shortest = Math.max(2, Math.ceil(MIN_PLANT_S / clip.data.frameTime));
  if (hi - lo + 1 < shortest) {
    toast(`Drag across at least ${shortest} frames to add a plant`);
    return;
  }
  editContacts(side, lo, hi, true);
}

function wireLane() {
  const el = lane();
  el.addEventListener('pointerdown', (e) => {
    const clip = activeTake();
    if (e.button !== 0 || !clip) return;
    e.preventDefault();
    const hit = e.target.closest('.tl-contact');
    if (hit && !hit.classList.contains('ghost')) {
      const { side, a, b, on } = hit.dataset;
      editContacts(side, Number(a), Number(b), on === '1');
      return;
    }
    startAdding(e, clip);
  });
  el.addEventListener('pointermove', (e) => {
    if (!adding) return;
    adding.to = frameAt(e.clientX, adding.clip);
    placeGhost();
  });
  el.addEventListener('pointerup', () => {
    if (adding) finishAdding();
  });
  el.addEventListener('pointercancel', () => {
    adding?.ghost.remove();
    adding = null;
  });
}

export function installFeetLane() {
  on(EVENTS.timelineRedrawn, drawContactBlocks);
  wireLane();
}

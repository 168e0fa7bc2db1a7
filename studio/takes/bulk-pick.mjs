// Bulk selection on the Clips page: its mode, the takes picked in it and the bar that counts them.
// The cards pick the takes; edit/bulk.mjs deletes them.
import { EVENTS, emit } from '../core/events.mjs';
import { state } from '../core/state.mjs';

// The picked takes are held as records, not positions, so that a take removed or moved by
// another operation meanwhile is never deleted in its place.
export const bulk = { mode: false, picked: new Set() };

const byId = (id) => document.getElementById(id);

export function updateBulkBar(hasTakes = state.clips.length > 0) {
  // Takes that left the list are no longer picked.
  for (const clip of bulk.picked) if (!state.clips.includes(clip)) bulk.picked.delete(clip);
  const n = bulk.picked.size;
  byId('bulk-bar').hidden = !hasTakes;
  const toggle = byId('takes-select-toggle');
  toggle.textContent = bulk.mode ? 'Done' : 'Select';
  toggle.setAttribute('aria-pressed', String(bulk.mode));
  const count = byId('bulk-count');
  count.hidden = !bulk.mode;
  count.textContent = `${n} selected`;
  const remove = byId('bulk-delete');
  remove.hidden = !bulk.mode;
  remove.disabled = n === 0;
}

export function setBulkMode(on) {
  bulk.mode = Boolean(on);
  if (!bulk.mode) bulk.picked.clear();
  emit(EVENTS.cardsChanged);
}

// Returns whether the take is picked now.
export function toggleBulkPick(clip) {
  const picked = !bulk.picked.has(clip);
  if (picked) bulk.picked.add(clip);
  else bulk.picked.delete(clip);
  updateBulkBar();
  return picked;
}

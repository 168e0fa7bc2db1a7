// Bulk deletion on the Clips page: selection mode with its picked takes, "Delete selected" and
// "Clear all", each behind the confirmation box.
import { clearStage } from '../takes/clips.mjs';
import { bulkConfirmModal, wireConfirmBox } from '../ui/confirm-box.mjs';
import { showEmptySession } from './edits.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { hooks } from '../app/hooks.mjs';
import { toast } from '../ui/notice.mjs';
import { setPage } from '../ui/pages.mjs';
import { cancelSessionSave, clearSessionDB } from '../takes/session.mjs';
import { state } from '../core/state.mjs';
import { clearTakes, spliceTakes } from '../takes/take-store.mjs';
import { clearUndo } from './undo.mjs';

// The picked takes are held as records, not positions, so that a take removed or moved by
// another operation meanwhile is never deleted in its place.
export const bulk = { mode: false, picked: new Set() };

const byId = (id) => document.getElementById(id);
const plural = (n, word) => `${n} ${n === 1 ? word : `${word}s`}`;

function pickedIndices() {
  return state.clips.flatMap((clip, index) => (bulk.picked.has(clip) ? [index] : []));
}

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
  hooks.renderClipList();
}

// Returns whether the take is picked now.
export function toggleBulkPick(clip) {
  const picked = !bulk.picked.has(clip);
  if (picked) bulk.picked.add(clip);
  else bulk.picked.delete(clip);
  updateBulkBar();
  return picked;
}

// Removes the takes at these positions; the history goes, nothing is pushed to it.
export function removeTakesByIndices(indices) {
  if (!indices.length) return;
  const active = state.clips[state.activeIdx];
  const doomed = [...new Set(indices)].filter((i) => i >= 0 && i < state.clips.length);
  for (const index of doomed.sort((a, b) => b - a)) spliceTakes(index, 1);
  clearUndo();
  bulk.picked.clear();
  if (!state.clips.length) {
    showEmptySession();
  } else {
    const index = state.clips.indexOf(active);
    // A removed active take leaves no take active, and nothing of it on the stage.
    if (index < 0) clearStage();
    else state.activeIdx = index;
    hooks.renderClipList();
  }
  emit(EVENTS.takesChanged);
}

function deleteSelected() {
  const n = pickedIndices().length;
  if (n === 0) {
    toast('No clips selected');
    return;
  }
  const picked = [...bulk.picked];
  bulkConfirmModal({
    title: 'Delete selected clips?',
    message: `Remove ${plural(n, 'take')} from this session? The .bvh files on disk are not touched.`,
    confirmLabel: `Delete ${n}`,
  }, () => {
    const indices = picked.map((clip) => state.clips.indexOf(clip)).filter((i) => i >= 0);
    removeTakesByIndices(indices);
    updateBulkBar();
    toast(`${plural(indices.length, 'clip')} removed from session (files on disk untouched)`);
  });
}

async function clearAllNow() {
  // First, so that a save already scheduled cannot write the takes back.
  cancelSessionSave();
  clearTakes();
  state.activeIdx = -1;
  clearUndo();
  bulk.picked.clear();
  bulk.mode = false;
  hooks.renderClipList();
  byId('drop-hint').hidden = false;
  clearStage();
  await clearSessionDB();
  setPage('library');
  toast('Cleared session');
}

function takesClearAll() {
  const n = state.clips.length;
  if (n === 0) {
    toast('No clips to clear.');
    return;
  }
  bulkConfirmModal({
    title: n > 1 ? `Clear all ${n} clips?` : 'Clear the clip?',
    message: `Removes all ${plural(n, 'clip')} from this session. Disk files are untouched.`,
    confirmLabel: 'Clear all',
    typed: true,
  }, clearAllNow);
}

export function installBulk() {
  wireConfirmBox();
  byId('takes-select-toggle').addEventListener('click', () => setBulkMode(!bulk.mode));
  byId('bulk-delete').addEventListener('click', deleteSelected);
  byId('takes-clear-all').addEventListener('click', takesClearAll);
}

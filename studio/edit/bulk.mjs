// Bulk deletion on the Clips page: "Delete selected" (the takes picked in selection mode, which
// takes/bulk-pick.mjs keeps) and "Clear all", each behind the confirmation box.
import { bulk, setBulkMode, updateBulkBar } from '../takes/bulk-pick.mjs';
import { clearStage } from '../takes/clips.mjs';
import { bulkConfirmModal, wireConfirmBox } from '../ui/confirm-box.mjs';
import { showEmptySession } from './edits.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { toast } from '../ui/notice.mjs';
import { setPage } from '../ui/pages.mjs';
import { cancelSessionSave, clearSessionDB } from '../takes/session.mjs';
import { state } from '../core/state.mjs';
import { clearTakes, spliceTakes } from '../takes/take-store.mjs';
import { clearUndo } from './undo.mjs';

const byId = (id) => document.getElementById(id);
const plural = (n, word) => `${n} ${n === 1 ? word : `${word}s`}`;

function pickedIndices() {
  return state.clips.flatMap((clip, index) => (bulk.picked.has(clip) ? [index] : []));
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
    emit(EVENTS.cardsChanged);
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
  emit(EVENTS.cardsChanged);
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

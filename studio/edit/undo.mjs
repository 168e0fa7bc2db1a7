// The undo history: one list for the whole studio, oldest entry first. A snapshot entry holds
// what an in-place edit of one take can change (the Clip fields registered with `undo`, and the
// engine handles); a list entry (`replace`) holds a take that an operation took out of the list
// of takes. Entries hold their engine handles through the take store, a snapshot a reference to
// each, a list entry its whole take; an entry leaving the history lets them go.
import { queueCleanEdit } from './clean-queue.mjs';
import { clipFields } from '../takes/clip-fields.mjs';
import { selectClip } from '../takes/clips.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { toast } from '../ui/notice.mjs';
import { currentPage, setPage } from '../ui/pages.mjs';
import { state } from '../core/state.mjs';
import {
  holdTake, letGoTake, releaseHandle, retainHandle, setTakeHandles, spliceTakes,
} from '../takes/take-store.mjs';

const UNDO_LIMIT = 40;

const undoStack = [];

function letGo(entry) {
  if (entry.replace) {
    letGoTake(entry.orig);
    return;
  }
  for (const { name, handle } of clipFields()) if (handle) releaseHandle(entry.held[name]);
}

function pushEntry(entry) {
  undoStack.push(entry);
  if (undoStack.length > UNDO_LIMIT) letGo(undoStack.shift());
}

export function clearUndo() {
  undoStack.splice(0).forEach(letGo);
}

// Each field as its `undo` copies it; values replaced by every edit and never changed in place
// (frame data, face keys, contacts) are held by reference. The snapshot holds its handles from
// here on: push it, or revert with it.
export function snapshotOf(c) {
  const held = {};
  for (const { name, undo, handle } of clipFields()) {
    if (undo) held[name] = undo(c[name]);
    if (handle) retainHandle(held[name]);
  }
  return { c, held };
}

// Writes the named fields (all by default) of a snapshot back into its take, copied again, and
// lets the snapshot go.
function writeBack(snapshot, names = null) {
  const { c, held } = snapshot;
  const handles = {};
  for (const { name, undo, undone, handle } of clipFields()) {
    if (names && !names.includes(name)) continue;
    if (handle) handles[name] = held[name];
    else if (undo) c[name] = undo(held[name]);
    else if (undone) c[name] = undone(c[name]);
  }
  setTakeHandles(c, handles);
  letGo(snapshot);
}

// For an edit that decides only afterwards whether it happened (a loop that may fail).
export function pushSnapshot(snapshot) {
  pushEntry(snapshot);
}

export function pushUndo(c) {
  pushEntry(snapshotOf(c));
}

// `count` takes now stand at `idx` where `orig` stood: 2 after a split, 0 after a removal.
export function pushUndoSplit(idx, orig, count) {
  holdTake(orig);
  pushEntry({ replace: true, idx, orig, count });
}

function undoListChange(entry) {
  const { idx, orig, count } = entry;
  spliceTakes(idx, count, orig);
  letGo(entry);
  document.getElementById('drop-hint').hidden = true;
  if (currentPage() !== 'edit') setPage('edit');
  selectClip(Math.min(idx, state.clips.length - 1));
}

// For an edit that changed some fields before it failed: puts them back from the snapshot it
// took, which never joined the history.
export function revertSnapshot(snapshot, names) {
  writeBack(snapshot, names);
}

function restoreSnapshot(s) {
  const { c } = s;
  writeBack(s);
  const index = state.clips.indexOf(c);
  if (index >= 0) selectClip(index);
  else emit(EVENTS.cardsChanged);
}

function undoNow() {
  const entry = undoStack.pop();
  if (!entry) {
    toast('Nothing to undo');
    return;
  }
  if (entry.replace) undoListChange(entry);
  else restoreSnapshot(entry);
  emit(EVENTS.takesChanged);
  toast('Undone');
}

// A clean edit under way has already pushed its snapshot but not yet written its result: undoing
// now would restore the take and then see the edit's result land on it anyway. Such an undo
// waits for the clean edits asked for before it; otherwise it is done at once.
export function doUndo() {
  if (state.cleanBusy) return queueCleanEdit(undoNow);
  undoNow();
  return Promise.resolve();
}

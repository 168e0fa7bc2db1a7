// The undo history: one list for the whole studio, oldest entry first. A snapshot entry holds
// what an in-place edit of one take can change (the Clip fields registered with `undo`, and the
// engine handles); a list entry (`replace`) holds a take that an operation took out of the list
// of takes.
import { clipFields } from '../takes/clip-fields.mjs';
import { selectClip } from '../takes/clips.mjs';
import { hooks } from '../app/hooks.mjs';
import { toast } from '../ui/notice.mjs';
import { currentPage, setPage } from '../ui/pages.mjs';
import { state } from '../app/state.mjs';

const UNDO_LIMIT = 40;

const undoStack = [];

function pushEntry(entry) {
  undoStack.push(entry);
  if (undoStack.length > UNDO_LIMIT) undoStack.shift();
}

export function clearUndo() {
  undoStack.length = 0;
}

// Each field as its `undo` copies it; values replaced by every edit and never changed in place
// (frame data, face keys, contacts) are held by reference.
export function snapshotOf(c) {
  const held = {};
  for (const { name, undo } of clipFields()) if (undo) held[name] = undo(c[name]);
  return { c, held };
}

// Writes the named fields of a snapshot back into its take, copied again.
function writeBack({ c, held }, names) {
  for (const { name, undo, undone } of clipFields()) {
    if (!names.includes(name)) continue;
    if (undo) c[name] = undo(held[name]);
    else if (undone) c[name] = undone(c[name]);
  }
}

// Every field that Undo writes.
const undoneFields = () => clipFields().filter((f) => f.undo || f.undone).map((f) => f.name);

// For an edit that decides only afterwards whether it happened (a loop that may fail).
export function pushSnapshot(snapshot) {
  pushEntry(snapshot);
}

export function pushUndo(c) {
  pushEntry(snapshotOf(c));
}

// `count` takes now stand at `idx` where `orig` stood: 2 after a split, 0 after a removal.
export function pushUndoSplit(idx, orig, count) {
  pushEntry({ replace: true, idx, orig, count });
}

function undoListChange({ idx, orig, count }) {
  state.clips.splice(idx, count, orig);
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
  writeBack(s, undoneFields());
  const index = state.clips.indexOf(c);
  if (index >= 0) selectClip(index);
  else hooks.renderClipList();
}

export function doUndo() {
  const entry = undoStack.pop();
  if (!entry) {
    toast('Nothing to undo');
    return;
  }
  if (entry.replace) undoListChange(entry);
  else restoreSnapshot(entry);
  hooks.requestSessionSave();
  toast('Undone');
}

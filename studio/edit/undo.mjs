// The undo history: one list for the whole studio, oldest entry first. A snapshot entry holds
// what an in-place edit of one take can change; a list entry (`replace`) holds a take that an
// operation took out of the list of takes.
import { selectClip } from '../takes/clips.mjs';
import { EVENTS, emit } from '../app/events.mjs';
import { hooks } from '../app/hooks.mjs';
import { toast } from '../ui/notice.mjs';
import { currentPage, setPage } from '../ui/pages.mjs';
import { cloneLabels } from './regions.mjs';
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

const copyContactEdits = (edits) => (edits
  ? { L: edits.L.map((e) => ({ ...e })), R: edits.R.map((e) => ({ ...e })) }
  : null);

// Frame data, contacts, face keys and the recipe base are replaced by every edit and never
// changed in place, so the snapshot holds them by reference; the rest is copied.
export function snapshotOf(c) {
  return {
    c,
    faceKeys: c.faceKeys,
    data: c.data,
    isLoop: Boolean(c.isLoop),
    contacts: c.contacts ?? null,
    actions: cloneLabels(c.actions),
    cleanLog: c.cleanLog ? { ...c.cleanLog } : null,
    recipe: c.recipe ? { ...c.recipe } : null,
    recipeBase: c.recipeBase ?? null,
    recipePost: c.recipePost ? [...c.recipePost] : null,
    contactEdits: copyContactEdits(c.contactEdits),
  };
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
  pushEntry({ replace: true, idx, orig, count });
}

function undoListChange({ idx, orig, count }) {
  state.clips.splice(idx, count, orig);
  document.getElementById('drop-hint').hidden = true;
  if (currentPage() !== 'edit') setPage('edit');
  selectClip(Math.min(idx, state.clips.length - 1));
}

// Writes copies back, so that the take never shares a list or record with history.
function restoreSnapshot(s) {
  const { c } = s;
  Object.assign(c, {
    faceKeys: s.faceKeys ?? [],
    data: s.data,
    isLoop: s.isLoop,
    contacts: s.contacts,
    actions: cloneLabels(s.actions),
    cleanLog: s.cleanLog ? { ...s.cleanLog } : null,
    recipe: s.recipe ? { ...s.recipe } : null,
    recipeBase: s.recipeBase,
    recipePost: s.recipePost ? [...s.recipePost] : null,
    contactEdits: copyContactEdits(s.contactEdits),
    // Cached contact detection keyed on the version is redone.
    contactEditsVer: c.contactEditsVer + 1,
  });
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
  emit(EVENTS.takesChanged);
  toast('Undone');
}

// The toolbar's edits of the take list: Split, Mirror, Remove; and the crop to IN/OUT that the
// loop edit starts with.
import { makeCutClip } from '../takes/clip-fields.mjs';
import { activeClip, clearStage, loadClipFile, selectClip } from '../takes/clips.mjs';
import { engineMessage } from '../core/engine-client.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { faceKeysWithin } from './face-keys.mjs';
import { toast } from '../ui/notice.mjs';
import { setPage } from '../ui/pages.mjs';
import { labelsWithin } from './regions.mjs';
import { shownFrame, state } from '../core/state.mjs';
import { setTakeHandles, spliceTakes } from '../takes/take-store.mjs';
import { trimEdit } from './trim.mjs';
import { clearUndo, pushUndoSplit } from './undo.mjs';

// A split leaves at least this many frames in the first half and one more in the second.
const SPLIT_MARGIN = 5;

// Crops the take to IN..OUT, regions and face keys along; true when it cut anything.
export function cutToTrim(clip) {
  const F = clip.data.numFrames;
  const [a, b] = trimEdit(F);
  if (a <= 0 && b >= F - 1) return false;
  const last = Math.max(a + 1, b);
  setTakeHandles(clip, { data: clip.data.slice(a, last) });
  clip.actions = labelsWithin(clip.actions, a, last);
  clip.faceKeys = faceKeysWithin(clip.faceKeys, a, last);
  return true;
}

// Nothing left: the empty stage with its drop hint, on the Clips page.
export function showEmptySession() {
  state.activeIdx = -1;
  emit(EVENTS.cardsChanged);
  document.getElementById('drop-hint').hidden = false;
  clearStage();
  setPage('library');
}

// "walk_a", "walk_b2" and "walk" all split into walk_a and walk_b.
const splitBase = (name) => name.replace(/_[ab]\d*$/, '');

export function doSplit() {
  const clip = activeClip();
  if (!clip) return;
  const F = clip.data.numFrames;
  const f = shownFrame();
  if (f < SPLIT_MARGIN || f > F - SPLIT_MARGIN - 1) {
    toast('Move the playhead away from the ends to split');
    return;
  }
  const base = splitBase(clip.name);
  const half = (suffix, first, last, star) => makeCutClip({
    name: `${base}${suffix}`,
    fileName: clip.fileName,
    data: clip.data.slice(first, last),
    star,
    faceKeys: faceKeysWithin(clip.faceKeys, first, last),
    actions: labelsWithin(clip.actions, first, last),
    jointMap: clip.jointMap,
  });
  const index = state.activeIdx;
  const halves = [half('_a', 0, f - 1, clip.star), half('_b', f, F - 1, false)];
  pushUndoSplit(index, clip, 2);
  spliceTakes(index, 1, ...halves);
  selectClip(index);
  emit(EVENTS.takesChanged);
  toast(`Split at frame ${f}`);
}

// After a removal only the removal itself can be undone.
export function doRemove() {
  const clip = activeClip();
  if (!clip) return;
  const index = state.activeIdx;
  clearUndo();
  // The history holds the take before the list lets it go.
  pushUndoSplit(index, clip, 0);
  spliceTakes(index, 1);
  if (state.clips.length) selectClip(Math.min(index, state.clips.length - 1));
  else showEmptySession();
  emit(EVENTS.takesChanged);
  toast(`Removed ${clip.name} (Ctrl+Z to undo)`);
}

// A mirrored copy joins the list as a new take; the source take is left as it is.
export async function doMirrorClip() {
  const clip = activeClip();
  if (!clip) return;
  let text;
  try {
    text = clip.data.mirrorText(0, clip.data.numFrames - 1, 1);
  } catch (err) {
    toast(engineMessage(err));
    return;
  }
  const name = await loadClipFile(`${clip.name}_mirror.bvh`, text, { faceKeys: clip.faceKeys });
  if (name !== null) toast('Mirrored copy added');
}

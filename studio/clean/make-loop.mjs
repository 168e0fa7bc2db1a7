// Make loop: crops the active take to IN/OUT when a range is set (after asking), blends its end
// into its start so that it plays in a cycle, and reports the seam before and after.
import { fixed } from '../stage/clock.mjs';
import { registerClipFields } from '../takes/clip-fields.mjs';
import { activeClip, selectClip } from '../takes/clips.mjs';
import { cutToTrim } from '../edit/edits.mjs';
import { loopShift, shiftedPlants } from './plant-list.mjs';
import { queueCleanEdit } from '../edit/clean-queue.mjs';
import { faceKeysWithin } from '../edit/face-keys.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { toast } from '../ui/notice.mjs';
import { recordPost, reportPass } from './recipe.mjs';
import { labelsWithin } from '../edit/regions.mjs';
import { cleanState } from '../core/settings.mjs';
import { state } from '../core/state.mjs';
import { setTakeHandles } from '../takes/take-store.mjs';
import { trimSet } from '../edit/trim.mjs';
import { pushSnapshot, revertSnapshot, snapshotOf } from '../edit/undo.mjs';

const percent = (seam) => fixed(seam * 100, 1);

// Set by a loop made here; a split half is no loop.
registerClipFields({
  isLoop: { fresh: () => false, undo: Boolean, stored: { read: Boolean } },
});

function loopTake(clip) {
  // The snapshot joins the history only once the loop has happened: a failed loop leaves the
  // history as it was, its oldest entry included.
  const snapshot = snapshotOf(clip);
  const crop = trimSet(clip);
  cutToTrim(clip);
  const before = clip.data.seamMetric();
  const blend = cleanState.strengths.makeLoop;
  const result = clip.data.makeLoop(blend);
  if (result.error) {
    // What the crop changed.
    revertSnapshot(snapshot, ['data', 'actions', 'faceKeys']);
    reportPass('makeLoop', 'error', result.error);
    return;
  }
  pushSnapshot(snapshot);
  // The take is re-selected below, which rebuilds the stage from the new frames.
  setTakeHandles(clip, { data: result.take });
  // With the frames it dropped, so that a recompute can put the plant edits back where the
  // recipe base has them.
  const post = { op: 'makeLoop', blend, crop, dropped: result.dropped };
  recordPost(clip, post);
  const last = result.take.numFrames - 1;
  Object.assign(clip, {
    isLoop: true,
    contacts: null,
    contactEdits: shiftedPlants(clip.contactEdits, loopShift([post])),
    actions: labelsWithin(clip.actions, 0, last),
  });
  if (clip.faceKeys.at(-1)?.frame > last) clip.faceKeys = faceKeysWithin(clip.faceKeys, 0, last);
  selectClip(state.clips.indexOf(clip));
  emit(EVENTS.takesChanged);
  const after = clip.data.seamMetric();
  const cropped = crop ? ' · cropped to IN/OUT first' : '';
  reportPass('makeLoop', 'changed',
    `Loop seam ${percent(before)} → ${percent(after)} % of body height; ${result.blend} frames blended${cropped}.`);
}

// Resolves once the loop has been made, refused or cancelled. The work waits for the clean
// edits asked for before it, and starts once the progress message has been painted.
export function doMakeLoop() {
  const clip = activeClip();
  if (!clip) return Promise.resolve();
  const crop = trimSet(clip);
  if (crop && !window.confirm(`Crop "${clip.name}" to frames ${crop[0]}–${crop[1]} and loop? (Undoable)`)) {
    reportPass('makeLoop', 'none', 'Cancelled.');
    return Promise.resolve();
  }
  toast('Matching loop point…');
  return queueCleanEdit(() => {
    // The take may have gone, or another been selected (IN/OUT then belong to it), meanwhile.
    if (state.clips[state.activeIdx] === clip) loopTake(clip);
  });
}

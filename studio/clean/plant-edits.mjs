// Plant edits by hand: a plant added over frames a..b of one foot, or the plants there removed.
// Edits live with the take; a recipe that reads plants is computed again with them.
import { EVENTS, emit } from '../core/events.mjs';
import { state } from '../core/state.mjs';
import { reselectKeepingPlace } from '../edit/trim.mjs';
import { pushUndo } from '../edit/undo.mjs';
import { toast } from '../ui/notice.mjs';
import { queueCleanEdit } from '../edit/clean-queue.mjs';
import { editedPlants } from './plant-list.mjs';
import { recomputeRecipe } from './recipe-apply.mjs';

const SIDE_WORDS = { L: 'left', R: 'right' };

async function editPlants(clip, side, a, b, on) {
  pushUndo(clip);
  clip.contactEdits = editedPlants(clip.contactEdits, side, a, b, on);
  clip.contactEditsVer = (clip.contactEditsVer ?? 0) + 1;
  if (clip.recipeBase && (clip.recipe?.fixFeet || clip.recipe?.smooth)) await recomputeRecipe(clip);
  // The lane now shows the plants found with the edits.
  clip.contacts = null;
  reselectKeepingPlace(clip);
  emit(EVENTS.takesChanged);
  emit(EVENTS.cleanResultsChanged);
  toast(`Plant ${on ? 'added' : 'removed'}: ${SIDE_WORDS[side]} foot, frames ${a}–${b}. Undo takes it back.`);
}

// Adds (on) or removes (off) the plants of foot `side` ("L" or "R") over frames a..b of the
// selected take. Resolves once the take shows the change.
export function editContacts(side, a, b, on) {
  const clip = state.clips[state.activeIdx];
  if (!clip) return Promise.resolve();
  return queueCleanEdit(() => {
    if (state.clips.includes(clip)) return editPlants(clip, side, a, b, Boolean(on));
    return undefined;
  });
}

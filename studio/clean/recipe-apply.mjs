// A take's recipe computed: the default recipe of a loaded take, and changing a take's recipe,
// replayed from its base (fix feet, smoothing, then the post-operations), the result becoming the
// take's motion, with an undo snapshot before it.
import { loadEngine } from '../core/engine-client.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { cleanState } from '../core/settings.mjs';
import { state } from '../core/state.mjs';
import { afterPaint } from '../core/yielding.mjs';
import { openTake, reselectClip } from '../takes/clips.mjs';
import { effectiveMap } from '../takes/joint-map.mjs';
import { setTakeHandles, takeText } from '../takes/take-store.mjs';
import { applyReports, defaultRecipe } from './recipe.mjs';
import { pushUndo } from '../edit/undo.mjs';
import { toast } from '../ui/notice.mjs';
import { queueCleanEdit } from '../edit/clean-queue.mjs';
import { findPlantsAhead } from '../stage/contacts.mjs';
import { computeRecipe, isLongTake } from './recipe-runner.mjs';
import { loopShift, shiftedPlants } from './plant-list.mjs';

const RECIPE_PASSES = ['fixFeet', 'smooth'];
// The row each recipe pass belongs to, named when the pass is turned off.
const ROW_NAMES = { fixFeet: 'Stop the feet sliding', smooth: 'Smooth jitter' };

const NO_EDITS = { L: [], R: [] };

// The take the recipe `request` (answerRecipe's) makes of `base`, computed off the main thread
// unless the take is short, with `notice` shown meanwhile: { data, answer } with the result
// opened as a take handle (`base` itself when nothing changed), or { error } when the engine
// failed or the result does not open.
async function recipeTake(base, request, notice) {
  const answer = await computeRecipe(request, base.numFrames * base.channelCount, notice);
  if (answer.error) return { error: answer.error };
  if (answer.bytes === null) return { data: base, answer };
  const { take, refusal } = await openTake(await loadEngine(), request.fileName, answer.bytes);
  return take ? { data: take, answer } : { error: refusal };
}

// The recipe fields of a take just accepted as `base`: its default recipe computed,
// the computed take as its data. When fix feet fails the take keeps no recipe base. The takes
// made here go into the fields, or are freed.
export async function withDefaultRecipe(file, base) {
  const request = {
    // The file as read: opened as the loader opened it, it is the same take as `base`. Its Blob
    // is read where the recipe is computed, a long take's on the worker's thread; it stays the
    // page's should the worker fail and the recipe run here after all.
    fileName: file,
    text: takeText(base),
    // A loaded take has no map of its own yet.
    jointMap: effectiveMap(null, base),
    recipe: defaultRecipe(cleanState.strengths.smooth),
    post: [],
    edits: { L: [], R: [] },
  };
  const { data, answer, error } = await recipeTake(base, request, `Fixing feet: ${file}…`);
  if (error) {
    // The engine could not compute it: the take stays as accepted, without a recipe.
    return { data: base, recipe: null, recipeBase: null };
  }
  const { recipe, cleanLog } = applyReports(request.recipe, {}, answer.reports);
  if (!recipe.fixFeet && data !== base) base.delete();
  return {
    data,
    recipe,
    recipeBase: recipe.fixFeet ? base : null,
    cleanLog,
    contacts: answer.contacts,
  };
}

// `base` (a take handle of `clip`) with `recipe`, `post` and `edits` computed on it, on the recipe
// worker for a long take with `notice` shown meanwhile, and the result opened as a take handle
// (`base` itself when nothing changed). Resolves to { data, answer }, or null, its message
// shown, when the base or the result does not open.
export async function computedTake(clip, base, { recipe, post, edits }, notice) {
  const request = {
    fileName: clip.fileName,
    // Read by whoever computes: a long take's tens of megabytes on the worker's thread.
    text: takeText(base),
    jointMap: effectiveMap(clip.jointMap, base),
    recipe,
    post,
    edits,
  };
  const computed = await recipeTake(base, request, notice);
  if (computed.error) {
    // The take stays as it was.
    toast(computed.error);
    return null;
  }
  return computed;
}

// Computes the take's recipe from its base and makes the result its motion, contacts, recipe and
// clean log: a failed pass is turned off. A long take's plants are found on the way, after which
// the page paints once more before the result is its motion. Resolves false, changing nothing,
// when the base no longer opens or the take left the list meanwhile.
export async function recomputeRecipe(clip) {
  const base = clip.recipeBase;
  const { fixFeet, smooth, smoothStrength } = clip.recipe;
  const post = clip.recipePost ?? [];
  const computed = await computedTake(clip, base, {
    recipe: { fixFeet, smooth, smoothStrength },
    post,
    // The edits are in the frames of the take as shown; the recipe runs them on its base.
    edits: shiftedPlants(clip.contactEdits ?? NO_EDITS, -loopShift(post)),
  }, `Cleaning up ${clip.name}…`);
  if (!computed) return false;
  const { data, answer } = computed;
  if (data !== base && isLongTake(data)) {
    // A long take's plants are found in a pause of their own, while the page still shows the
    // frames it had; the new ones are shown after a paint, with nothing left to find.
    const found = findPlantsAhead(clip, data);
    await afterPaint();
    found();
  }
  if (!state.clips.includes(clip) || clip.recipeBase !== base) {
    if (data !== base) data.delete();
    return false;
  }
  setTakeHandles(clip, { data });
  const { recipe, cleanLog } = applyReports(clip.recipe, clip.cleanLog, answer.reports);
  // The plants are found before the post-operations; a loop crops and drops frames, so plants
  // found before one would stand at the wrong frames: the lane then shows the live detection.
  const contacts = post.some(({ op }) => op === 'makeLoop') ? null : answer.contacts;
  Object.assign(clip, { recipe, cleanLog, contacts });
  return true;
}

// The toast after a recipe change: the report of the first recipe pass the patch names, or that
// it is off; for a strength alone the smoothing report.
function changeMessage(patch, cleanLog) {
  const named = Object.keys(patch).find((key) => RECIPE_PASSES.includes(key));
  const id = named ?? ('smoothStrength' in patch ? 'smooth' : null);
  if (!id) return 'Updated.';
  if (cleanLog[id]) return cleanLog[id].text;
  return named ? `${ROW_NAMES[id]} off.` : 'Updated.';
}

// Computes the take's recipe changed by `patch`, starting one (with its motion as the base) for a
// take without one.
async function patchRecipe(clip, patch) {
  if (!clip.recipeBase) {
    setTakeHandles(clip, { recipeBase: clip.data });
    clip.recipePost = [];
    clip.recipe = { fixFeet: false, smooth: false, smoothStrength: cleanState.strengths.smooth };
  }
  clip.recipe = { ...clip.recipe, ...patch };
  await recomputeRecipe(clip);
  const { fixFeet, smooth } = clip.recipe;
  // Nothing left to replay: the take's motion is its own again.
  if (!fixFeet && !smooth && !clip.recipePost?.length) setTakeHandles(clip, { recipeBase: null });
}

// After the take's joint map changed: its recipe is computed again with the new map, and fixing
// the feet, when it failed before (for want of legs, say), is tried again.
export async function recomputeForJointMap(clip) {
  if (clip.cleanLog?.fixFeet?.kind === 'error') await patchRecipe(clip, { fixFeet: true });
  else if (clip.recipeBase) await patchRecipe(clip, {});
}

async function changeRecipe(clip, patch) {
  pushUndo(clip);
  await patchRecipe(clip, patch);
  reselectClip(clip);
  emit(EVENTS.takesChanged);
  emit(EVENTS.cleanResultsChanged);
  toast(changeMessage(patch, clip.cleanLog));
}

// Changes the selected take's recipe by `patch` ({fixFeet, smooth, smoothStrength}, any of
// them). Resolves once the change has been made (after any asked for before it).
export function setRecipe(patch) {
  const clip = state.clips[state.activeIdx];
  if (!clip) {
    emit(EVENTS.cleanResultsChanged);
    return Promise.resolve();
  }
  return queueCleanEdit(() => {
    if (state.clips.includes(clip)) return changeRecipe(clip, patch);
    return undefined;
  });
}

// The clean operations as scripts name them: fixing the feet, or smoothing at the slider's
// strength, turned on for the selected take.
export function doFixFeet() {
  return setRecipe({ fixFeet: true });
}

export function doSmooth() {
  return setRecipe({ smooth: true, smoothStrength: cleanState.strengths.smooth });
}

// A take's recipe as edits see it: post-operations recorded for replay, and the result of a
// pass reported to the user and kept in the take's clean log.
import { EVENTS, emit } from '../core/events.mjs';
import { state } from '../core/state.mjs';
import { registerClipFields } from '../takes/clip-fields.mjs';
import { toast } from '../ui/notice.mjs';

const orNull = (value) => value ?? null;
const copyContactEdits = (edits) => (edits
  ? { L: edits.L.map((e) => ({ ...e })), R: edits.R.map((e) => ({ ...e })) }
  : null);

// The clean parts of the record: the recipe with its base frames, post-operations and log, and
// the foot contacts with their plant edits. A split half carries no recipe; a restored take
// reuses its stored recipe without running it. Contacts are replaced, never changed in place, so
// snapshots hold them by reference.
registerClipFields({
  recipe: {
    fresh: (init) => init.recipe ?? null,
    cut: () => null,
    undo: (recipe) => (recipe ? { ...recipe } : null),
    stored: { read: orNull },
  },
  recipeBase: {
    handle: true,
    fresh: (init) => init.recipeBase ?? null,
    cut: () => null,
    stored: { key: 'recipeBaseText' },
  },
  recipePost: {
    fresh: () => [],
    cut: () => null,
    undo: (post) => (post ? [...post] : null),
    stored: { read: orNull },
  },
  cleanLog: { fresh: (init) => init.cleanLog ?? {}, undo: (log) => (log ? { ...log } : null), stored: { read: orNull } },
  contacts: { fresh: (init) => init.contacts ?? null, undo: orNull, stored: { read: orNull } },
  contactEdits: { fresh: () => ({ L: [], R: [] }), undo: copyContactEdits, stored: { read: orNull } },
  // Cached contact detection is keyed on this version: Undo raises it, so that it is redone.
  contactEditsVer: { fresh: () => 0, undone: (version) => version + 1 },
});

// The recipe a loaded take starts with: its feet fixed, smoothing off at the slider's strength.
export function defaultRecipe(smoothStrength) {
  return { fixFeet: true, smooth: false, smoothStrength };
}

const RECIPE_PASSES = ['fixFeet', 'smooth'];

// The recipe and clean log after a computation's reports: a failed pass is turned off, and each
// recipe pass's log entry is its report, or gone when it made none (it is off).
export function applyReports(recipe, cleanLog, reports) {
  const nextRecipe = { ...recipe };
  const nextLog = { ...cleanLog };
  for (const id of RECIPE_PASSES) {
    const report = reports[id];
    if (report?.failed) nextRecipe[id] = false;
    if (report) nextLog[id] = { kind: report.kind, text: report.text };
    else delete nextLog[id];
  }
  return { recipe: nextRecipe, cleanLog: nextLog };
}

// Only a take with a recipe base replays its edits; otherwise the edit simply is its motion.
export function recordPost(clip, operation) {
  if (clip.recipeBase) clip.recipePost = [...(clip.recipePost ?? []), operation];
}

// The Apply button waiting for its operation's report: at most one, { id, resolve }.
let waiter = null;

// Resolves to the report { kind, text } of pass `id`'s next report, or null when `ms` pass first.
export function waitForReport(id, ms) {
  waiter?.resolve(null);
  return new Promise((resolve) => {
    const entry = { id, resolve };
    waiter = entry;
    setTimeout(() => {
      if (waiter !== entry) return;
      waiter = null;
      resolve(null);
    }, ms);
  });
}

// `kind` is "changed", "none" or "error".
export function reportPass(id, kind, text) {
  toast(text);
  const clip = state.clips[state.activeIdx];
  if (clip) clip.cleanLog = { ...clip.cleanLog, [id]: { kind, text } };
  emit(EVENTS.cleanResultsChanged);
  if (waiter?.id === id) {
    const { resolve } = waiter;
    waiter = null;
    resolve({ kind, text });
  }
}

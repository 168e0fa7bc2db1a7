// A take's recipe as edits see it: post-operations recorded for replay, and the result of a
// pass reported to the user and kept in the take's clean log.
import { registerClipFields } from '../takes/clip-fields.mjs';
import { toast } from '../ui/notice.mjs';
import { state } from '../app/state.mjs';

const orNull = (value) => value ?? null;
const copyContactEdits = (edits) => (edits
  ? { L: edits.L.map((e) => ({ ...e })), R: edits.R.map((e) => ({ ...e })) }
  : null);

// The clean parts of the record: the recipe with its base frames, post-operations and log, and
// the foot contacts with their plant edits (here until the clean-up modules take them over). A
// split half carries no recipe; a restored take reuses its stored recipe without running it.
// Contacts are replaced, never changed in place, so snapshots hold them by reference.
registerClipFields({
  recipe: {
    fresh: (init) => ({ fixFeet: true, smooth: false, smoothStrength: init.smoothStrength }),
    cut: () => null,
    undo: (recipe) => (recipe ? { ...recipe } : null),
    stored: { read: orNull },
  },
  recipeBase: {
    handle: true,
    fresh: (init) => init.data,
    cut: () => null,
    stored: { key: 'recipeBaseText' },
  },
  recipePost: {
    fresh: () => [],
    cut: () => null,
    undo: (post) => (post ? [...post] : null),
    stored: { read: orNull },
  },
  cleanLog: { fresh: () => ({}), undo: (log) => (log ? { ...log } : null), stored: { read: orNull } },
  contacts: { fresh: () => null, undo: orNull, stored: { read: orNull } },
  contactEdits: { fresh: () => ({ L: [], R: [] }), undo: copyContactEdits, stored: { read: orNull } },
  // Cached contact detection is keyed on this version: Undo raises it, so that it is redone.
  contactEditsVer: { fresh: () => 0, undone: (version) => version + 1 },
});

// Only a take with a recipe base replays its edits; otherwise the edit simply is its motion.
export function recordPost(clip, operation) {
  if (clip.recipeBase) clip.recipePost = [...(clip.recipePost ?? []), operation];
}

// `kind` is "changed", "none" or "error".
export function reportPass(id, kind, text) {
  toast(text);
  const clip = state.clips[state.activeIdx];
  if (clip) clip.cleanLog = { ...clip.cleanLog, [id]: { kind, text } };
}

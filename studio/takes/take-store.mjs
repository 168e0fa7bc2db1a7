// The take store: the one owner of the takes' engine objects. It alone adds takes to the list of
// takes, removes them, and gives a take new engine handles (its Clip fields registered as
// `handle`). Each handle is counted: once for every take record that holds it and once for every
// undo snapshot; when the last reference goes, the store frees the handle and the thumbnail rig
// built for it. A take record holds its handles while it is in the list or in an undo list entry
// (holdTake / letGoTake), so a removed take lives exactly as long as it can be undone.
// Every handle a take gets (joining the list, or replaced by an edit, a recipe or Undo) is given
// the take's joint map before anything builds on it.
// A handle's BVH text never changes, so each handle has one Blob of it (takeText), the text it was
// opened from where there was one: saving a take again costs no engine call and no copy.
import { state } from '../core/state.mjs';
import { handleFieldNames } from './clip-fields.mjs';
import { applyJointMap } from './joint-map.mjs';

// Engine take → { refs, thumb }: its reference count and its thumbnail ({ rig, ... }) or null.
const handles = new Map();
// Take record → how many hold it.
const holders = new Map();
// Engine take → Blob of the BVH text it opens from (a file's bytes as read). Weak: a take freed
// without ever joining the list (a load cut short) leaves nothing behind.
const texts = new WeakMap();

export function retainHandle(take) {
  if (!take) return;
  const entry = handles.get(take);
  if (entry) entry.refs += 1;
  else handles.set(take, { refs: 1, thumb: null });
}

export function releaseHandle(take) {
  if (!take) return;
  const entry = handles.get(take);
  entry.refs -= 1;
  if (entry.refs > 0) return;
  handles.delete(take);
  texts.delete(take);
  entry.thumb?.rig.delete();
  take.delete();
}

// Notes `blob`, the BVH text `take` was opened from, as its text.
export function keepTakeText(take, blob) {
  texts.set(take, blob);
}

// The take's BVH text as a Blob; the engine writes it only for a take not opened from a text
// (one made by an edit), once, as bytes: a Blob of a string would encode it again.
export function takeText(take) {
  if (!texts.has(take)) texts.set(take, new Blob([take.textBytes()]));
  return texts.get(take);
}

// The frame count and frame time as plain numbers, read every displayed frame without a call
// into the engine. The underscore keeps them out of what is stored and compared, like caches.
function noteTiming(clip) {
  const { numFrames, frameTime } = clip.data;
  clip._timing = { numFrames, frameTime };
}

export function holdTake(clip) {
  const count = holders.get(clip) ?? 0;
  holders.set(clip, count + 1);
  if (count > 0) return;
  for (const field of handleFieldNames()) retainHandle(clip[field]);
  applyJointMap(clip);
  noteTiming(clip);
}

export function letGoTake(clip) {
  const count = holders.get(clip);
  if (count > 1) {
    holders.set(clip, count - 1);
    return;
  }
  holders.delete(clip);
  for (const field of handleFieldNames()) releaseHandle(clip[field]);
}

// Puts `added` in place of `count` takes at `index`; returns the takes taken out. What an
// undo entry holds stays; the rest is freed.
export function spliceTakes(index, count, ...added) {
  added.forEach(holdTake);
  const removed = state.clips.splice(index, count, ...added);
  removed.forEach(letGoTake);
  return removed;
}

export function addTake(clip) {
  spliceTakes(state.clips.length, 0, clip);
}

// Raised by every clearing of the list: a take still loading then is not added after it.
let clearings = 0;

export function clearTakes() {
  clearings += 1;
  spliceTakes(0, state.clips.length);
}

export function listClearings() {
  return clearings;
}

// Gives the take new handles, e.g. { data } after an edit or { recipeBase: null }.
export function setTakeHandles(clip, replacements) {
  const held = holders.has(clip);
  for (const [field, take] of Object.entries(replacements)) {
    // The new one first: it may be the one it replaces.
    if (held) retainHandle(take);
    const old = clip[field];
    clip[field] = take;
    if (held) releaseHandle(old);
  }
  applyJointMap(clip);
  if ('data' in replacements) noteTiming(clip);
}

// The thumbnail of a take's motion, made by `make` on first use; its `rig` is freed with the
// motion.
export function thumbnailOf(take, make) {
  const entry = handles.get(take);
  entry.thumb ??= make(take);
  return entry.thumb;
}

// How many engine objects the store holds: takes and thumbnail rigs.
export function liveHandles() {
  let count = 0;
  for (const { thumb } of handles.values()) count += thumb ? 2 : 1;
  return count;
}

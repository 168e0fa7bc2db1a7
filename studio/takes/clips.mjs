// Loading takes into the studio, selecting one, and emptying the stage when none is left.
import { AS_IS, makeClip, registerClipFields } from './clip-fields.mjs';
import { clearClipInfo, showClipInfo, updateClipChip } from './clip-status.mjs';
import { loadEngine } from '../core/engine-client.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { state } from '../core/state.mjs';
import { afterPaint, nextTask } from '../core/yielding.mjs';
import { contactsOf } from '../stage/contacts.mjs';
import { markForFraming } from '../stage/framing.mjs';
import { setPlaying, setTimelineRange } from '../stage/playback.mjs';
import { refreshFrame } from '../stage/refresh.mjs';
import { dropSourceRig, rebuildSourceRig } from '../stage/source-rig.mjs';
import { toast } from '../ui/notice.mjs';
import { setPage } from '../ui/pages.mjs';
import { addTake, keepTakeText, listClearings } from './take-store.mjs';

// Texts this long take the engine a noticeable moment: say so and let the notice paint
// before the engine starts.
const LARGE_TEXT = 4_000_000;
const PAINT_DELAY_MS = 30;
// The engine copies in and reads a take in steps of this many bytes; the page paints between
// them. Smaller steps shorten the longest pause but add a paint's wait per step
// (bench/recipe_paint.mjs: 45 MB read in 4 MB steps pauses up to 450 ms, in 2 MB steps 300 ms,
// in 1 MB steps 280 ms but takes 70 % longer with software rendering).
const STEP_BYTES = 2 << 20;

registerClipFields({
  name: { fresh: (init) => init.name, stored: AS_IS },
  fileName: { fresh: (init) => init.fileName, stored: AS_IS },
  // The take's motion, as the engine accepted it.
  data: { handle: true, fresh: (init) => init.data, stored: { key: 'text' } },
});

// The UTF-8 bytes of BVH text given as a string, bytes or a Blob. A Blob (a restored take's) is
// read a step's bytes at a time: the page's thread copies each read in, and a long take's tens
// of megabytes read at once would pause it.
async function utf8Bytes(text) {
  if (typeof text === 'string') return new TextEncoder().encode(text);
  if (!(text instanceof Blob)) return text;
  const bytes = new Uint8Array(text.size);
  for (let at = 0; at < text.size; at += STEP_BYTES) {
    bytes.set(new Uint8Array(await text.slice(at, at + STEP_BYTES).arrayBuffer()), at);
  }
  return bytes;
}

// Opens BVH text (a string, its UTF-8 bytes or a Blob of them) as a take, with its progress in
// the notice line when it takes more than one step: the engine copies the text in, then reads
// it, a step's bytes at a time. The text is kept as the take's text (the take store's takeText),
// copied into a Blob a step's bytes at a time alongside: a Blob copies its bytes, and a long
// take's in one piece would pause the page. Resolves to the engine's {refusal, notice, take}.
export async function openTake(engine, file, text) {
  const bytes = await utf8Bytes(text);
  const opening = new engine.BvhOpening(file, bytes);
  const pieces = text instanceof Blob ? null : [];
  let copied = 0;
  let steps = 0;
  try {
    for (;;) {
      const done = opening.step(STEP_BYTES);
      steps += 1;
      if (pieces && copied < bytes.length) {
        pieces.push(new Blob([bytes.subarray(copied, copied + STEP_BYTES)]));
        copied += STEP_BYTES;
      }
      if (done) break;
      toast(`Reading ${file}… ${Math.floor(opening.progress * 100)}%`);
      await nextTask();
    }
    const opened = opening.finish();
    if (opened.take) {
      keepTakeText(opened.take, pieces ? new Blob([...pieces, bytes.subarray(copied)]) : text);
    }
    // What the caller does with a long take is a pause of its own, after the last step's.
    if (steps > 1) await nextTask();
    return opened;
  } finally {
    opening.delete();
  }
}

export function clipBaseName(fileName) {
  return fileName.replace(/\.bvh$/i, '');
}

export function uniqueClipName(base, clips = state.clips) {
  const taken = new Set(clips.map((c) => c.name));
  if (!taken.has(base)) return base;
  let k = 2;
  while (taken.has(`${base} (${k})`)) k += 1;
  return `${base} (${k})`;
}

// The clean-up a loaded take starts with, handed over at start-up by the clean area, whose folder
// comes after this one: `withDefaultRecipe(file, take)` resolves to the recipe fields of a take
// just accepted, its computed motion as `data` (freeing what it does not keep), and
// `isLongTake(take)` tells a take whose plants are found in a pause of their own.
let cleanUp = null;

export function installLoading(loadCleanUp) {
  cleanUp = loadCleanUp;
}

// Adds a take from BVH text (or its UTF-8 bytes, as files are read) and selects it. Bytes are
// handed over: a long take's move to the recipe worker, leaving the caller's buffer empty.
// Resolves to the take's name, or null when the engine refused the text (its message has been
// shown) or the list was cleared while the take was loading. Loads run one at a time in the
// order they were asked for, so that takes join the list in that order and each name is made
// unique against every take added before it.
let loading = Promise.resolve();
export function loadClipFile(file, text, extra = {}) {
  const load = loading.then(() => loadOneClipFile(file, text, extra));
  loading = load.catch(() => null);
  return load;
}

async function loadOneClipFile(file, text, extra) {
  if (text.length >= LARGE_TEXT) {
    toast(`Reading ${file}…`);
    await nextTask(PAINT_DELAY_MS);
  }
  let engine;
  try {
    engine = await loadEngine();
  } catch (err) {
    toast(`Could not open ${file}: the motion engine did not start (${err.message})`);
    return null;
  }
  const opened = await openTake(engine, file, text);
  if (opened.refusal) {
    toast(opened.refusal);
    return null;
  }
  const clearings = listClearings();
  const recipeFields = await cleanUp.withDefaultRecipe(file, opened.take);
  if (listClearings() !== clearings) {
    // The list was cleared while the recipe ran: the take goes with the others.
    new Set([recipeFields.data, recipeFields.recipeBase]).forEach((take) => take?.delete());
    return null;
  }
  // After the recipe's progress, so that the last word before the take opens is the file's.
  if (opened.notice) toast(opened.notice);
  const clip = makeClip({
    name: uniqueClipName(clipBaseName(file)),
    fileName: file,
    faceKeys: extra.faceKeys ?? [],
    ...recipeFields,
  });
  addTake(clip);
  if (cleanUp.isLongTake(clip.data)) {
    // Finding a long take's plants is a pause of its own: done in this task, the take opens
    // in the next one, after a paint.
    contactsOf(clip);
    await afterPaint();
    // Cleared meanwhile: the take went with the others.
    if (!state.clips.includes(clip)) return null;
  }
  selectClip(state.clips.indexOf(clip));
  document.getElementById('drop-hint').hidden = true;
  emit(EVENTS.takesChanged);
  setPage('edit');
  return clip.name;
}

// Selecting, the selected take included, always starts the take over from frame 0.
export function selectClip(index) {
  const workStarted = performance.now();
  const clip = state.clips[index];
  state.activeIdx = index;
  rebuildSourceRig(clip);
  state.frameFloat = 0;
  setTimelineRange(clip.data.numFrames);
  showClipInfo(clip, Object.keys(state.rig.srcSlots()).length);
  emit(EVENTS.cardsChanged);
  markForFraming(clip);
  setPlaying(true);
  emit(EVENTS.selectionChanged);
  updateClipChip();
  emit(EVENTS.cleanResultsChanged);
  // Last, so that what the frame may still spend on the take's ground curve is what the
  // selection's own work has left of it.
  refreshFrame(workStarted);
  emit(EVENTS.takeChanged);
}

// Re-selects a take whose motion an edit replaced (from frame 0, like any selection); a take no
// longer in the list only leaves its card.
export function reselectClip(clip) {
  const index = state.clips.indexOf(clip);
  if (index >= 0) selectClip(index);
  else emit(EVENTS.cardsChanged);
}

// The selected take, for operations that need one.
export function activeClip() {
  const clip = state.clips[state.activeIdx];
  if (clip) return clip;
  toast('No clip loaded — open one on the Clips page');
  return null;
}

// Empties the stage once no take is left.
export function clearStage() {
  setPlaying(false);
  state.activeIdx = -1;
  state.frameFloat = 0;
  dropSourceRig();
  setTimelineRange(0);
  updateClipChip();
  clearClipInfo();
  emit(EVENTS.cleanResultsChanged);
  try {
    emit(EVENTS.selectionChanged);
  } catch {
    // The timeline of a take that is gone may fail to redraw; the empty stage still stands.
  }
}

export function openLoadedClip(name) {
  setPage('edit');
  toast(`Opened ${name} in Edit`);
}

// The plants of the takes on stage as the engine's contacts handles, which the frame call reads
// every frame: found once per take's frames and plant edits, freed when the frames or edits
// change or the take has left the list.
import { startedEngine } from '../core/engine-client.mjs';
import { state } from '../core/state.mjs';

// Frames (a take handle) → { version: the plant-edit version found with, handle or null, and the
// plants as plain spans once asked for }.
const found = new Map();
// Frames that are about to become a take's: their plants are kept while no take has them yet.
const ahead = new Set();

function forgetGone() {
  for (const [data, entry] of found) {
    if (ahead.has(data) || state.clips.some((clip) => clip.data === data)) continue;
    entry.handle?.delete();
    found.delete(data);
  }
}

// The entry of the take's frames (or of `frames`, about to be its own) and its plant edits as
// they are now, or null without frames.
function entryOf(clip, frames = clip?.data) {
  // Checked on every call (a few entries against the list), so a removed take's plants go at
  // the next frame rather than at the next new take.
  forgetGone();
  if (!frames) return null;
  const version = clip.contactEditsVer ?? 0;
  const entry = found.get(frames);
  if (entry && entry.version === version) return entry;
  entry?.handle?.delete();
  let handle = null;
  try {
    handle = startedEngine().takeContacts(frames, clip.contactEdits ?? null);
  } catch (err) {
    // A take whose plants cannot be found is shown without them.
    console.error('plants not found:', err);
  }
  const fresh = { version, handle, spans: undefined };
  found.set(frames, fresh);
  return fresh;
}

// Finds the plants of frames the take is about to have in place of its own, with its plant
// edits as they are now, so that a long take's detection can be a pause of its own before the
// frames are shown. Returns the call that ends the wait: from then on the plants are kept only
// while the take has those frames.
export function findPlantsAhead(clip, frames) {
  ahead.add(frames);
  entryOf(clip, frames);
  return () => ahead.delete(frames);
}

// The take's contacts handle, or null when it has no feet (or no frames).
export function contactsOf(clip) {
  return entryOf(clip)?.handle ?? null;
}

// The plants the take's frames and edits give now, {L: [[a, b]], R}, or null without feet.
export function detectedPlants(clip) {
  const entry = entryOf(clip);
  if (!entry?.handle) return null;
  entry.spans ??= entry.handle.spans();
  return entry.spans;
}

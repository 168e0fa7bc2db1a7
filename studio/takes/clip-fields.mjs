// The Clip record's fields: one table of every field with how it is made, copied and kept. Each
// feature registers the fields it owns; making records (here), the undo history
// (edit/undo.mjs) and the session store (takes/session.mjs) loop over the table, so a new part
// of the record is one registration. An entry says how its field is
//   fresh(init)   made for a loaded take; init: { name, fileName, data, faceKeys, and the
//                 computed recipe: recipe, recipeBase, cleanLog, contacts }
//   cut(init)     set on a split half, where that differs from fresh; init: { name, fileName,
//                 data, star, faceKeys, actions, jointMap }
//   undo(value)   copied into an undo snapshot, and again when Undo writes it back, so that the
//                 take never shares a list or record with the history; no undo, not snapshotted
//   undone(now)   written by Undo for a field snapshots do not hold, from its current value
//   stored        kept in the session store: { read(stored), write(value) }, either one the
//                 value as it is when left out; no stored, a restored take gets the field fresh
//                 (from the restored fields)
//   handle        an engine handle (a take's motion), owned by the take store: snapshots hold it
//                 by reference, the session store keeps a Blob of its BVH text under `stored.key`
//                 (null for none) and opens that again on restore.
// Owners register from their own modules: this module imports nothing, so no registration forms
// an import cycle, and the page's start-up imports every owner before the first take is made.

const fields = [];

const same = (value) => value;
// Stored under its own name, as it is.
export const AS_IS = {};

// `entries` maps field names to their entries.
export function registerClipFields(entries) {
  for (const [name, entry] of Object.entries(entries)) {
    if (fields.some((field) => field.name === name)) throw new Error(`Clip field ${name} registered twice`);
    fields.push(entry.handle ? handleField(name, entry) : plainField(name, entry));
  }
}

function plainField(name, { stored, ...rest }) {
  return {
    name,
    ...rest,
    stored: stored && { key: name, read: same, write: same, ...stored },
  };
}

// A handle is stored as its take's text: `textOf` gives the take's text as a Blob.
function handleField(name, { stored, ...rest }) {
  return {
    name,
    ...rest,
    undo: same,
    stored: { key: stored.key, write: (take, textOf) => (take ? textOf(take) : null) },
  };
}

export function clipFields() {
  return fields;
}

export function handleFieldNames() {
  return fields.filter((field) => field.handle).map((field) => field.name);
}

function recordOf(valueOf) {
  return Object.fromEntries(fields.map((field) => [field.name, valueOf(field)]));
}

// The record of a loaded take. Every field exists from the moment the take is loaded, so the
// parts that fill one later (clean-up, regions, pairing, face keys) never meet a missing field.
export function makeClip(init) {
  return recordOf((field) => field.fresh(init));
}

// A take cut out of another (a split half).
export function makeCutClip(init) {
  return recordOf((field) => (field.cut ?? field.fresh)(init));
}

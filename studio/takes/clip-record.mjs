// The record of one loaded take, and its stored form. Every field exists from the moment
// the take is loaded, so the parts that fill one later (clean-up, regions, pairing, face
// keys) never meet a missing field.
export function makeClip({ name, fileName, data, faceKeys = [], smoothStrength }) {
  return {
    name,
    fileName,
    data,
    faceKeys,
    star: false,
    isLoop: false,
    contacts: null,
    actions: null,
    pair: null,
    pairPerson: 0,
    recipe: { fixFeet: true, smooth: false, smoothStrength },
    recipeBase: data,
    recipePost: [],
    cleanLog: {},
    contactEdits: { L: [], R: [] },
    contactEditsVer: 0,
  };
}

// The stored form of a take: its frames (and recipe base) as BVH text, everything else as
// structured values. Caches and the plant-edit counter are left out.
export function storedRecord(clip) {
  const text = clip.data.text();
  const { recipeBase } = clip;
  return {
    name: clip.name,
    fileName: clip.fileName,
    text,
    faceKeys: clip.faceKeys ?? [],
    star: clip.star,
    isLoop: clip.isLoop,
    contacts: clip.contacts,
    actions: clip.actions,
    pair: clip.pair,
    pairPerson: clip.pairPerson,
    recipe: clip.recipe,
    recipePost: clip.recipePost,
    cleanLog: clip.cleanLog,
    contactEdits: clip.contactEdits,
    recipeBaseText: recipeBase ? (recipeBase === clip.data ? text : recipeBase.text()) : null,
  };
}

// A take put back from its stored record, its texts already opened as `data` and
// `recipeBase`. The recipe is not run again: the stored frames are its result.
export function restoredClip(record, data, recipeBase) {
  return {
    ...makeClip({
      name: record.name,
      fileName: record.fileName,
      data,
      faceKeys: Array.isArray(record.faceKeys) ? record.faceKeys : [],
    }),
    star: Boolean(record.star),
    isLoop: Boolean(record.isLoop),
    contacts: record.contacts ?? null,
    actions: record.actions ?? null,
    pair: record.pair ?? null,
    pairPerson: Math.trunc(Number(record.pairPerson)) || 0,
    recipe: record.recipe ?? null,
    recipeBase,
    recipePost: record.recipePost ?? null,
    cleanLog: record.cleanLog ?? null,
    contactEdits: record.contactEdits ?? null,
  };
}

// A take cut out of another (a split half): its motion is what the cut gave, with no recipe,
// clean log, contacts, plant edits, loop flag or pairing of its own.
export function makeCutClip({ name, fileName, data, star, faceKeys, actions }) {
  return {
    ...makeClip({ name, fileName, data, faceKeys }),
    star,
    actions,
    recipe: null,
    recipeBase: null,
    recipePost: null,
  };
}

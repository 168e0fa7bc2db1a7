// The record of one loaded take. Every field exists from the moment the take is loaded, so
// the parts that fill one later (clean-up, regions, pairing, face keys) never meet a
// missing field.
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

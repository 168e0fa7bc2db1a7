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

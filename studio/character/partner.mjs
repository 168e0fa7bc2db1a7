// The partner display: when the selected take is one person of a two-person take, the other
// person performs beside the character as a second mannequin, and each is tinted in its
// person's colour. The engine poses the partner in the frame call; this module builds, loads
// and shows it.
import { disposeModel, showPose, slotBonePoints, tintModel } from './character-model.mjs';
import { loadMannequinModel } from './characters.mjs';
import { startedEngine } from '../app/engine-client.mjs';
import { hooks } from '../app/hooks.mjs';
import { personOf } from '../takes/pairing.mjs';
import { refreshFrame } from '../stage/refresh.mjs';
import { state } from '../app/state.mjs';

export const PERSON_TINTS = ['#39d0ff', '#ff7ad9'];

let stage = null;
// The partner on display: the partner take's name and frame data (the key), its skeleton in
// the engine and, once loaded, its model.
let shown = null;
let loading = false;
// The character and colour of the last tint, so that a tint is applied only when one changed.
let tinted = { character: null, colour: null };

function tintCharacter(pairing) {
  const colour = pairing ? PERSON_TINTS[pairing.person] : null;
  if (tinted.character === state.character && tinted.colour === colour) return;
  tintModel(state.character.model, colour);
  tinted = { character: state.character, colour };
}

function removePartner() {
  stage.partnerDisplay.clear();
  stage.partnerSrcHolder.clear();
  if (!shown) return;
  if (shown.model) disposeModel(shown.model);
  shown.rig.delete();
  shown = null;
}

const sameKey = (a, b) => a && b && a.name === b.name && a.data === b.data;

async function loadPartnerModel(key, colour) {
  loading = true;
  let model;
  try {
    model = await loadMannequinModel();
  } catch {
    // The next refresh tries again.
    return;
  } finally {
    loading = false;
  }
  if (!sameKey(shown, key)) {
    disposeModel(model);
    return;
  }
  const { handle } = model;
  handle.prepareCharacter('Partner', handle.skinnedMeshes, model.vrmBoneNames);
  handle.bindCharacter(shown.rig);
  tintModel(model, colour);
  stage.partnerDisplay.add(model.group);
  shown.model = model;
  refreshFrame();
}

function partnerToPose() {
  const pairing = personOf(state.clips[state.activeIdx]);
  tintCharacter(pairing);
  if (!pairing || !state.rig) {
    removePartner();
    return null;
  }
  const { partner } = pairing;
  const key = { name: partner.name, data: partner.data };
  if (!sameKey(shown, key) || (!shown.model && !loading)) {
    removePartner();
    const rig = new (startedEngine().SourceRig)(partner.data);
    rig.ground();
    shown = { ...key, rig, model: null };
    if (!loading) loadPartnerModel(key, PERSON_TINTS[1 - pairing.person]);
    return null;
  }
  return shown.model ? shown : null;
}

// The engine has posed the partner; its display stands where the character's does.
function showPartner() {
  const { partnerDisplay, tgtDisplay } = stage;
  partnerDisplay.position.copy(tgtDisplay.position);
  partnerDisplay.quaternion.copy(tgtDisplay.quaternion);
  partnerDisplay.scale.copy(tgtDisplay.scale);
  partnerDisplay.visible = tgtDisplay.visible;
  showPose(shown.model);
}

// The take's name of the partner on display, or null.
export function partnerClipName() {
  return personOf(state.clips[state.activeIdx])?.partner.name ?? null;
}

export function installPartner(theStage) {
  stage = theStage;
  Object.assign(hooks, {
    partnerToPose,
    showPartner,
    partnerBonePoints: () => (shown?.model ? slotBonePoints(shown.model) : []),
  });
}

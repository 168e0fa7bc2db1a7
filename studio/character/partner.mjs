// The partner display: when the selected take is one person of a two-person take, the other
// person performs beside the character as a second mannequin, and each is tinted in its
// person's colour. The partner is prepared when the selection or the takes change (its rig
// built, its model loaded); the engine poses it in the frame call and a display step shows it.
import { disposeModel, showPose, slotBonePoints, tintModel } from './character-model.mjs';
import { loadMannequinModel } from './characters.mjs';
import { startedEngine } from '../core/engine-client.mjs';
import { EVENTS, on } from '../core/events.mjs';
import { personOf } from '../takes/pairing.mjs';
import { registerFramedBody } from '../stage/framing.mjs';
import { refreshFrame, registerDisplayStep } from '../stage/refresh.mjs';
import { state } from '../core/state.mjs';

export const PERSON_TINTS = ['#39d0ff', '#ff7ad9'];

let stage = null;
// A mannequin load is under way; a second one is never started beside it.
let loading = false;
// The character and colour of the last tint, so that a tint is applied only when one changed.
let tinted = { character: null, colour: null };

const selectedPairing = () => personOf(state.clips[state.activeIdx]);

function tintCharacter(character) {
  const pairing = selectedPairing();
  const colour = pairing ? PERSON_TINTS[pairing.person] : null;
  if (tinted.character === character && tinted.colour === colour) return;
  tintModel(character.model, colour);
  tinted = { character, colour };
}

function removePartner() {
  stage.partnerDisplay.clear();
  stage.partnerSrcHolder.clear();
  const { partner } = state;
  if (!partner) return;
  if (partner.model) disposeModel(partner.model);
  partner.rig.delete();
  state.partner = null;
}

// The partner take's name and motion identify the partner on display.
const sameKey = (a, b) => a && b && a.name === b.name && a.data === b.data;

// Loads the mannequin file again as a second, independent model for the waiting partner. A
// model that arrives for a partner no longer waiting is dropped, and the one waiting now gets
// its own load. A failed load is tried again at the next selection or change of the takes.
async function loadPartnerModel(key, colour) {
  loading = true;
  let model;
  try {
    model = await loadMannequinModel();
  } catch {
    return;
  } finally {
    loading = false;
  }
  const { partner } = state;
  if (!sameKey(partner, key)) {
    disposeModel(model);
    followSelection();
    return;
  }
  const { handle } = model;
  handle.prepareCharacter('Partner', handle.skinnedMeshes, model.vrmBoneNames, null);
  handle.bindCharacter(partner.rig);
  tintModel(model, colour);
  stage.partnerDisplay.add(model.group);
  partner.model = model;
  refreshFrame();
}

// Follows the selected take and its pairing: builds the partner's rig when the partner take
// changed (or drops it without one) and starts the model load the partner still needs.
function preparePartner() {
  const pairing = state.rig ? selectedPairing() : null;
  if (!pairing) {
    removePartner();
    return;
  }
  const { partner } = pairing;
  const key = { name: partner.name, data: partner.data };
  if (!sameKey(state.partner, key)) {
    removePartner();
    const rig = new (startedEngine().SourceRig)(partner.data);
    rig.ground();
    state.partner = { ...key, rig, model: null };
  }
  if (!state.partner.model && !loading) loadPartnerModel(key, PERSON_TINTS[1 - pairing.person]);
}

// The partner is decoration: a failure leaves it out until the next change tries again.
function followSelection() {
  try {
    preparePartner();
  } catch {
    removePartner();
  }
}

// After the frame call: the character's tint follows its person, and a posed partner stands
// where the character's display does.
function showPartner({ character, partner }) {
  tintCharacter(character);
  if (!partner) return;
  try {
    const { partnerDisplay, tgtDisplay } = stage;
    partnerDisplay.position.copy(tgtDisplay.position);
    partnerDisplay.quaternion.copy(tgtDisplay.quaternion);
    partnerDisplay.scale.copy(tgtDisplay.scale);
    partnerDisplay.visible = tgtDisplay.visible;
    showPose(partner.model);
  } catch {
    // As above: the partner is left as it stood for this frame.
  }
}

// The take's name of the partner on display, or null.
export function partnerClipName() {
  return selectedPairing()?.partner.name ?? null;
}

// World positions of the partner's slot-mapped bones, for framing.
function partnerBonePoints() {
  const model = state.partner?.model;
  return model ? slotBonePoints(model) : [];
}

export function installPartner(theStage) {
  stage = theStage;
  on(EVENTS.rigChanged, followSelection);
  on(EVENTS.takesChanged, followSelection);
  registerDisplayStep('partner', showPartner);
  registerFramedBody('partnerDisplay', partnerBonePoints);
}

// The refresh chain: one frame of motion is posed by the engine in a single call (the take's
// skeleton, the character retargeted to it or at rest, the partner of a two-person take), and
// the steps around that call show the result, in this fixed order.
import { showPose } from '../character/character-model.mjs';
import { startedEngine } from '../app/engine-client.mjs';
import { hooks } from '../app/hooks.mjs';
import { shownFrame, state } from '../app/state.mjs';

export function refreshFrame() {
  const frame = shownFrame();
  hooks.followFaceKeys(frame);
  poseFrame(frame);
  globalThis.__mascotHook?.frame?.();
}

// Retargets a character to a source skeleton as posed now and shows it (both default to the
// ones on screen), without the partner.
export function retargetCharacter(character = state.character, rig = state.rig) {
  if (!character) return;
  startedEngine().retarget(rig, character.engine);
  showPose(character.model);
}

function poseFrame(frame) {
  const { rig, character } = state;
  if (!rig && !character) return;
  const partner = character ? preparedPartner() : null;
  // Each is posed in its own display's space; the displays stand where scene.mjs puts them.
  startedEngine().refreshFrame(
    rig,
    character?.engine ?? null,
    partner?.rig ?? null,
    partner?.model.handle ?? null,
    frame,
    state.inPlace,
  );
  if (rig) hooks.updateSticks();
  if (!character) return;

  showPose(character.model);
  if (rig) hooks.updateFloorDisplay(frame);
  hooks.propHolds();
  hooks.updateBoneLines();
  if (partner) showPartner(frame);
}

// The partner is decoration: a failure skips it for this refresh and it is tried again.
function preparedPartner() {
  try {
    return hooks.partnerToPose();
  } catch {
    return null;
  }
}

function showPartner(frame) {
  try {
    hooks.showPartner(frame);
  } catch {
    // As above: the next refresh tries again.
  }
}

// The refresh chain: everything that poses one frame runs here, in this fixed order.
import { hooks } from './hooks.mjs';
import { shownFrame, state } from './state.mjs';

export function refreshFrame() {
  const frame = shownFrame();
  hooks.followFaceKeys(frame);
  if (state.rig) {
    hooks.poseSource(state.rig, frame, state.inPlace);
    hooks.previewCorrection(frame);
    hooks.updateSticks();
  }
  rePose();
  globalThis.__mascotHook?.frame?.();
}

// The character half of the refresh.
export function rePose() {
  const { character, rig } = state;
  if (!character) return;
  const frame = shownFrame();
  if (!rig) {
    hooks.restPose(character);
  } else {
    hooks.ensureFootPrints();
    hooks.retarget(character, rig);
    if (!hooks.previewsLegCorrection()) hooks.plantCharacter(frame);
    hooks.groundCharacter(frame);
    hooks.updateFloorDisplay(frame);
  }
  hooks.propHolds();
  hooks.updateBoneLines();
  try {
    hooks.posePartner(frame);
  } catch {
    // The partner is decoration: a failure skips it for this refresh and it is tried again.
  }
}

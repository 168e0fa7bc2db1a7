// Framing the selected take: which bodies are collected, and the wait for a viewport with a
// size (a take selected while the Clips page hides the viewport is framed when it shows).
import { fitToPoints } from './camera.mjs';
import { characterBonePoints } from '../character/characters.mjs';
import { partnerBonePoints } from '../character/partner.mjs';
import { sourceJointPoints } from './source-rig.mjs';
import { state } from '../core/state.mjs';

let lastFramed = null;
let waiting = null;

// A take is framed once when it becomes selected; selecting it again right after does not
// move the camera.
export function markForFraming(clip) {
  if (clip === lastFramed) return;
  lastFramed = clip;
  waiting = clip;
}

export function frameIfDue(stage, hasSize) {
  if (!waiting || !hasSize) return;
  const clip = waiting;
  waiting = null;
  if (clip === state.clips[state.activeIdx]) frameSelectedBodies(stage);
}

export function frameSelectedBodies({ camera, srcDisplay, tgtDisplay, partnerDisplay, orbit }) {
  const points = [];
  if (srcDisplay.visible && state.stickOn) points.push(...sourceJointPoints());
  if (tgtDisplay.visible) points.push(...characterBonePoints());
  if (partnerDisplay.visible) points.push(...partnerBonePoints());
  fitToPoints(orbit, camera, points);
}

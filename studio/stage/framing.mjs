// Framing the selected take: which bodies are collected, and the wait for a viewport with a
// size (a take selected while the Clips page hides the viewport is framed when it shows).
import { fitToPoints } from './camera.mjs';
import { hooks } from '../app/hooks.mjs';
import { state } from '../app/state.mjs';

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
  if (srcDisplay.visible && state.stickOn) points.push(...hooks.sourceJointPoints());
  if (tgtDisplay.visible) points.push(...hooks.characterBonePoints());
  if (partnerDisplay.visible) points.push(...hooks.partnerBonePoints());
  fitToPoints(orbit, camera, points);
}

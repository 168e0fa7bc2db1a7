// Framing the selected take: the bodies collected, each registered by the module that shows it,
// and the wait for a viewport with a size (a take selected while the Clips page hides the
// viewport is framed when it shows).
import { fitToPoints } from './camera.mjs';
import { state } from '../core/state.mjs';

let lastFramed = null;
let waiting = null;
// [display name, the body's points in the world] for each framed body.
const bodies = [];

// A body to frame while the stage's display `display` (e.g. 'tgtDisplay') is shown: `points()`
// gives its points in the world.
export function registerFramedBody(display, points) {
  bodies.push([display, points]);
}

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

function frameSelectedBodies(stage) {
  const points = [];
  for (const [display, pointsOf] of bodies) if (stage[display].visible) points.push(...pointsOf());
  fitToPoints(stage.orbit, stage.camera, points);
}

// The refresh chain: one frame of motion is posed by the engine in a single call (the take's
// skeleton, the character retargeted to it or at rest, the partner of a two-person take), and
// display steps around that call show the result. Steps are registered by the modules that
// own what they show, at named positions whose order is fixed here.
import { startedEngine } from '../core/engine-client.mjs';
import { shownFrame, state } from '../core/state.mjs';
import { cleanState } from '../core/settings.mjs';
import { contactsOf } from './contacts.mjs';
import { holdNotice } from '../ui/notice.mjs';

// How long one displayed frame may spend building a take's ground curve, counted from when the
// frame's work began: a short take's curve is built at once, a long take's over several frames
// while the floor is found frame by frame. Every change shown since the last paint counts (a
// selection's own work, then the display loop's pass before the paint), so that a long take
// opens in a short pause and its curve is built on the frames after.
const GROUND_BUDGET_MS = 50;
// A build still running after this long says so in the notice line.
const GROUND_NOTICE_AFTER_MS = 300;

// Positions in the order they run, each with what must be on the stage for its steps to run.
// A step is called with the frame record { frame, rig, character, partner, workStarted };
// `partner` is the partner posed by this frame's call, or null, and `workStarted` the
// performance.now() when the frame's work began, for steps that work to a budget.
const always = () => true;
const withRig = ({ rig }) => rig !== null;
const withCharacter = ({ character }) => character !== null;
const BEFORE_CALL = [
  // Footprints pose the take at their plants' frames when rebuilt; the call then poses the frame.
  ['footprints', always],
  ['faceKeys', always],
];
const AFTER_CALL = [
  ['sticks', withRig],
  ['character', withCharacter],
  ['floorDisplay', (posed) => withRig(posed) && withCharacter(posed)],
  ['propHolds', withCharacter],
  ['boneLines', withCharacter],
  ['partner', withCharacter],
  // The frame is complete: for observers of every shown frame.
  ['frameShown', always],
];

const steps = new Map([...BEFORE_CALL, ...AFTER_CALL].map(([position]) => [position, []]));

// Adds a step at a position; steps at one position run in the order they were registered.
export function registerDisplayStep(position, step) {
  const list = steps.get(position);
  if (!list) throw new Error(`no display step position named ${position}`);
  list.push(step);
}

function runSteps(positions, posed) {
  for (const [position, applies] of positions) {
    if (!applies(posed)) continue;
    for (const step of steps.get(position)) step(posed);
  }
}

// When the work toward the next paint began: the earliest start of a change shown since the
// last paint, or null when none has been.
let paintWorkStarted = null;

// The display loop has painted: the next frame's work starts afresh.
export function framePainted() {
  paintWorkStarted = null;
}

// Shows the frame under the playhead; `workStarted` is when the work of the change that shows it
// began, when earlier than this call.
export function refreshFrame(workStarted = performance.now()) {
  paintWorkStarted = Math.min(paintWorkStarted ?? workStarted, workStarted);
  const { rig, character } = state;
  // The partner is posed only beside a character, and only once its model has arrived.
  const partner = character && state.partner?.model ? state.partner : null;
  const posed = {
    frame: shownFrame(), rig, character, partner, workStarted: paintWorkStarted,
  };
  runSteps(BEFORE_CALL, posed);
  if (rig || character) poseFrame(posed);
  runSteps(AFTER_CALL, posed);
}

// The floor as the clean settings have it, with the plants of the takes on stage. The GLB
// export bakes on this same floor, so that a baked frame is the frame shown.
export function floorSetup(partner = null, budgetMs = GROUND_BUDGET_MS) {
  const clip = state.clips[state.activeIdx];
  const partnerClip = partner ? state.clips.find((c) => c.name === partner.name) : null;
  return {
    on: cleanState.floorMode !== 'off',
    freeAbove: cleanState.airCm / 100,
    budgetMs,
    fixFeet: Boolean(clip?.recipe?.fixFeet),
    contacts: contactsOf(clip),
    partnerContacts: contactsOf(partnerClip),
  };
}

let releaseGroundNotice = null;
let buildStarted = 0;

// While a ground curve is being built the frame is shown again each display refresh, and a long
// build shows its progress in the notice line.
function showGroundProgress(building) {
  if (state.groundBuilding === null) buildStarted = performance.now();
  state.groundBuilding = building;
  if (building === null) {
    releaseGroundNotice?.();
    releaseGroundNotice = null;
    return;
  }
  if (performance.now() - buildStarted < GROUND_NOTICE_AFTER_MS) return;
  const name = state.clips[state.activeIdx]?.name ?? '';
  releaseGroundNotice = holdNotice(`Finding the floor: ${name}… ${Math.floor(building * 100)}%`);
}

function poseFrame({
  frame, rig, character, partner, workStarted,
}) {
  // While a clean edit computes new frames, a curve still being built for the frames shown is
  // likely work for frames about to go: it gets the least a call does, and the edit the time.
  const budgetMs = state.cleanBusy
    ? 0
    : Math.max(0, GROUND_BUDGET_MS - (performance.now() - workStarted));
  // Each is posed in its own display's space; the displays stand where scene.mjs puts them.
  const { ground, building } = startedEngine().refreshFrame(
    rig,
    character?.engine ?? null,
    partner?.rig ?? null,
    partner?.model.handle ?? null,
    frame,
    state.inPlace,
    floorSetup(partner, budgetMs),
  );
  state.lastGround = ground;
  if (building !== null || state.groundBuilding !== null) showGroundProgress(building);
}

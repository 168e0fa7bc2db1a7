// The refresh chain: one frame of motion is posed by the engine in a single call (the take's
// skeleton, the character retargeted to it or at rest, the partner of a two-person take), and
// display steps around that call show the result. Steps are registered by the modules that
// own what they show, at named positions whose order is fixed here.
import { showPose } from '../character/character-model.mjs';
import { startedEngine } from '../app/engine-client.mjs';
import { shownFrame, state } from '../app/state.mjs';

// Positions in the order they run, each with what must be on the stage for its steps to run.
// A step is called with the frame record { frame, rig, character, partner }; `partner` is the
// partner posed by this frame's call, or null.
const always = () => true;
const withRig = ({ rig }) => rig !== null;
const withCharacter = ({ character }) => character !== null;
const BEFORE_CALL = [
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

export function refreshFrame() {
  const { rig, character } = state;
  // The partner is posed only beside a character, and only once its model has arrived.
  const partner = character && state.partner?.model ? state.partner : null;
  const posed = { frame: shownFrame(), rig, character, partner };
  runSteps(BEFORE_CALL, posed);
  if (rig || character) poseFrame(posed);
  runSteps(AFTER_CALL, posed);
}

// Retargets a character to a source skeleton as posed now and shows it (both default to the
// ones on screen), without the partner.
export function retargetCharacter(character = state.character, rig = state.rig) {
  if (!character) return;
  startedEngine().retarget(rig, character.engine);
  showPose(character.model);
}

function poseFrame({ frame, rig, character, partner }) {
  // Each is posed in its own display's space; the displays stand where scene.mjs puts them.
  startedEngine().refreshFrame(
    rig,
    character?.engine ?? null,
    partner?.rig ?? null,
    partner?.model.handle ?? null,
    frame,
    state.inPlace,
  );
}

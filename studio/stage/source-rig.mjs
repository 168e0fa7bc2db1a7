// The selected take's source skeleton: built by the engine from the take, grounded, and shown
// as sticks in the source display, which follow the engine's pose of every refresh.
import * as THREE from 'three';
import { startedEngine } from '../core/engine-client.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { registerFramedBody } from './framing.mjs';
import { registerDisplayStep } from './refresh.mjs';
import { showDisplays } from './scene.mjs';
import { buildSticks, placeSticks, removeSticks, showSticks } from './sticks.mjs';
import { state } from '../core/state.mjs';

let stage = null;

function freeSourceRig() {
  removeSticks();
  state.rig?.delete();
  state.rig = null;
}

// The previous rig is freed first: rigs live in the engine's memory, not the page's.
export function rebuildSourceRig(clip) {
  freeSourceRig();
  const rig = new (startedEngine().SourceRig)(clip.data);
  state.rig = rig;
  buildSticks(rig, stage.srcDisplay, state.stickOn);
  rig.ground();
  showSides();
  emit(EVENTS.rigChanged);
}

export function dropSourceRig() {
  freeSourceRig();
  showSides();
  emit(EVENTS.rigChanged);
}

export function setStickOn(on) {
  state.stickOn = on;
  showSticks(on);
}

function showSides() {
  showDisplays(stage, { source: state.rig !== null, character: state.character !== null });
}

// Every joint's position in the world, for framing.
function sourceJointPoints() {
  if (!state.rig) return [];
  const { srcDisplay } = stage;
  srcDisplay.updateWorldMatrix(true, false);
  const positions = state.rig.positions();
  const points = [];
  for (let i = 0; i < positions.length; i += 3) {
    points.push(new THREE.Vector3(positions[i], positions[i + 1], positions[i + 2])
      .applyMatrix4(srcDisplay.matrixWorld));
  }
  return points;
}

export function installSourceRig(theStage) {
  stage = theStage;
  registerDisplayStep('sticks', ({ rig }) => placeSticks(rig));
  // The skeleton is framed while its sticks are shown.
  registerFramedBody('srcDisplay', () => (state.stickOn ? sourceJointPoints() : []));
}

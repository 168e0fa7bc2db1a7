// Footprints on the floor under the character: one per plant of the selected take (filled) and
// one per plant removed by hand (a wireframe), where the character's foot stands at the plant's
// middle frame. Those under the playhead are drawn stronger. Clicking one removes its plant, or
// restores a removed one. Rebuilt only when what they depend on changes, not per frame.
import * as THREE from 'three';
import { startedEngine } from '../core/engine-client.mjs';
import { cleanState } from '../core/settings.mjs';
import { state } from '../core/state.mjs';
import { BATCHED_LAYER, batchedDraw } from '../stage/batched-draw.mjs';
import { registerDisplayStep } from '../stage/refresh.mjs';
import { contactsOf, detectedPlants } from '../stage/contacts.mjs';
import { editContacts } from './plant-edits.mjs';
import { removedPlants } from './plant-list.mjs';

const COLOURS = { L: 0xe8443a, R: 0x3a8fe8 };
const PLANT_OPACITY = 0.32;
const CURRENT_OPACITY = 0.85;
const REMOVED_OPACITY = 0.55;
// A filled footprint's texels below this are left out rather than blended in: the card's corners.
const ALPHA_CUT = 0.01;
// Just above the floor, so the floor grid does not cut through them.
const LIFT_M = 0.003;
const WIDTH_SHARE = 0.95;
const CURVE_SEGMENTS = 12;
// A press and release at most this far apart are a click, not a camera drag.
const CLICK_PX = 5;
// Drawn after ordinary objects.
const RENDER_ORDER = 10;
// Placing a footprint poses the character at its plant: a long take's hundreds are placed a
// few at a time over successive displayed frames, until this long into each frame's work.
const PLACE_BUDGET_MS = 20;
const PLACE_CHUNK = 8;

// The sole outline in a unit box, heel at y = −0.5 and toe at +0.5: six cubic curves.
const OUTLINE = [
  [[0.17, -0.5], [0.19, -0.3], [0.16, -0.1]],
  [[0.14, 0.08], [0.23, 0.2], [0.21, 0.34]],
  [[0.19, 0.5], [0.05, 0.52], [0, 0.5]],
  [[-0.07, 0.52], [-0.19, 0.48], [-0.2, 0.32]],
  [[-0.21, 0.18], [-0.13, 0.05], [-0.15, -0.12]],
  [[-0.18, -0.32], [-0.16, -0.5], [0, -0.5]],
];

function solePath(path) {
  path.moveTo(0, -0.5);
  for (const [c1, c2, end] of OUTLINE) path.bezierCurveTo(...c1, ...c2, ...end);
  return path;
}

// The box of the unit outline that the card covers, and its texture's size in texels: a 30 cm
// sole gets about a millimetre per texel, its edge smoothed by the filtering.
const CARD = { left: -0.25, right: 0.25, bottom: -0.55, top: 0.55 };
const CARD_TEXELS = [128, 256];

// A filled footprint is drawn as a card of two triangles whose texture holds the filled outline:
// a long take's hundreds of footprints would otherwise be tens of thousands of triangles, each
// frame, which a software renderer pays for. Removed plants keep the outline's own triangles,
// which their wireframe shows.
function soleCard() {
  const { left, right, bottom, top } = CARD;
  const card = new THREE.PlaneGeometry(right - left, top - bottom);
  card.translate((left + right) / 2, (bottom + top) / 2, 0);
  const canvas = document.createElement('canvas');
  [canvas.width, canvas.height] = CARD_TEXELS;
  const context = canvas.getContext('2d');
  context.fillStyle = '#000';
  context.fillRect(0, 0, canvas.width, canvas.height);
  // The card's top (the toe) is the canvas's first row.
  context.setTransform(canvas.width / (right - left), 0, 0, -canvas.height / (top - bottom),
    -left * canvas.width / (right - left), top * canvas.height / (top - bottom));
  context.fillStyle = '#fff';
  context.fill(solePath(new Path2D()));
  return { card, coverage: new THREE.CanvasTexture(canvas) };
}

let stage = null;
const geometry = new THREE.ShapeGeometry(solePath(new THREE.Shape()), CURVE_SEGMENTS);
const { card, coverage } = soleCard();
const group = Object.assign(new THREE.Group(), { name: 'footprints' });
let builtFor = null;
// The plants of the rebuild under way and how many are placed, or null when none is.
let placing = null;

// One material per side and look, shared by every footprint that shows it: the batch draws
// each material's footprints at once, and the highlight swaps a footprint's material. A flat
// sole cannot cover itself, so its two faces are drawn in one pass rather than the two that
// transparent double-sided objects get by default.
const LOOKS = {
  plant: { opacity: PLANT_OPACITY, wireframe: false },
  current: { opacity: CURRENT_OPACITY, wireframe: false },
  removed: { opacity: REMOVED_OPACITY, wireframe: true },
};
const materials = Object.fromEntries(Object.entries(COLOURS).map(([side, color]) => [
  side,
  Object.fromEntries(Object.entries(LOOKS).map(([look, { opacity, wireframe }]) => [
    look,
    new THREE.MeshBasicMaterial({
      color,
      transparent: true,
      opacity,
      wireframe,
      alphaMap: wireframe ? null : coverage,
      alphaTest: wireframe ? 0 : ALPHA_CUT,
      depthWrite: false,
      side: THREE.DoubleSide,
      forceSinglePass: true,
    }),
  ])),
]));

// A long take has hundreds of footprints: they are drawn batched.
const drawing = batchedDraw(
  group,
  'footprint-batch',
  Object.values(materials).flatMap((looks) => Object.values(looks)).map((material) => ({
    material,
    geometry: material.wireframe ? geometry : card,
  })),
);

function footprintMesh({ side, a, b, removed }, { x, z, yaw, length }) {
  const mesh = new THREE.Mesh(geometry, materials[side][removed ? 'removed' : 'plant']);
  // Laid flat with the toe towards +Z, then turned about the vertical towards the foot's way.
  mesh.rotation.set(Math.PI / 2, yaw, 0, 'YXZ');
  mesh.scale.set(WIDTH_SHARE * length, length, 1);
  mesh.position.set(x, LIFT_M, z);
  mesh.renderOrder = RENDER_ORDER;
  mesh.userData = { side, a, b, removed };
  return mesh;
}

// The plants to show: the take's plants, left first, then those removed by hand.
function footprintList(clip) {
  const plants = detectedPlants(clip) ?? { L: [], R: [] };
  return [
    ...['L', 'R'].flatMap((side) => plants[side].map(([a, b]) => ({ side, a, b, removed: false }))),
    ...removedPlants(clip).map(([side, a, b]) => ({ side, a, b, removed: true })),
  ];
}

function keyNow(clip) {
  return [
    clip?.data, clip?.contactEditsVer ?? 0, state.character, state.rig, state.inPlace,
    cleanState.floorMode, cleanState.airCm, cleanState.footprints,
  ];
}

const sameKey = (key) => builtFor && key.every((part, i) => part === builtFor[i]);

// Rebuilds the footprints when what they show has changed, placing those of a rebuild under way
// within the frame's budget. Runs before the frame's engine call, which then poses the shown
// frame again.
function ensureFootprints({ workStarted }) {
  // They stand where the character's display stands, outside it: what tints or replaces the
  // character leaves them alone.
  const { tgtDisplay } = stage;
  group.position.copy(tgtDisplay.position);
  group.quaternion.copy(tgtDisplay.quaternion);
  group.visible = tgtDisplay.visible;
  const clip = state.clips[state.activeIdx] ?? null;
  const key = keyNow(clip);
  const changed = !sameKey(key);
  if (changed) {
    builtFor = key;
    group.clear();
    placing = footprintsDue(clip) ? { plants: footprintList(clip), placed: 0 } : null;
  }
  if (placing) placeSome(placing, workStarted);
  else if (changed) drawing.update();
  state.footprintsPlacing = placing !== null;
}

function footprintsDue(clip) {
  const { character, rig } = state;
  return cleanState.footprints && clip && character && rig && contactsOf(clip);
}

function placeSome(job, workStarted) {
  do {
    const chunk = job.plants.slice(job.placed, job.placed + PLACE_CHUNK);
    const places = startedEngine().footprints(state.rig, state.character.engine, chunk, state.inPlace);
    chunk.forEach((plant, i) => {
      if (places[i]) group.add(footprintMesh(plant, places[i]));
    });
    job.placed += chunk.length;
  } while (job.placed < job.plants.length && performance.now() - workStarted < PLACE_BUDGET_MS);
  if (job.placed === job.plants.length) placing = null;
  drawing.update();
}

function highlightFootprints(frame) {
  for (const mesh of group.children) {
    const { side, a, b, removed } = mesh.userData;
    if (!removed) mesh.material = materials[side][frame >= a && frame <= b ? 'current' : 'plant'];
  }
}

function showFootprints(frame) {
  highlightFootprints(frame);
  drawing.update();
}

// The footprint under a point of the view, or null.
function footprintAt(clientX, clientY) {
  const box = stage.renderer.domElement.getBoundingClientRect();
  const pointer = new THREE.Vector2(
    ((clientX - box.left) / box.width) * 2 - 1,
    -((clientY - box.top) / box.height) * 2 + 1,
  );
  const ray = new THREE.Raycaster();
  ray.layers.set(BATCHED_LAYER);
  ray.setFromCamera(pointer, stage.camera);
  return ray.intersectObjects(group.children, false)[0]?.object ?? null;
}

function wireClicks(canvas) {
  let press = null;
  canvas.addEventListener('pointerdown', (e) => {
    press = e.button === 0 ? [e.clientX, e.clientY] : null;
  });
  canvas.addEventListener('pointerup', (e) => {
    if (!press || e.button !== 0) return;
    const moved = Math.hypot(e.clientX - press[0], e.clientY - press[1]);
    press = null;
    if (moved > CLICK_PX || !group.children.length) return;
    const hit = footprintAt(e.clientX, e.clientY);
    if (!hit) return;
    const { side, a, b, removed } = hit.userData;
    editContacts(side, a, b, removed);
  });
}

// The footprints as plain records, for scripts: side, frames, removed, where and how opaque.
export function footprintsShown() {
  return group.children.map(({ position, material, userData }) => ({
    ...userData, x: position.x, z: position.z, opacity: material.opacity, wireframe: material.wireframe,
  }));
}

export function installFootprints(theStage) {
  stage = theStage;
  stage.scene.add(group, drawing.batch);
  registerDisplayStep('footprints', ensureFootprints);
  registerDisplayStep('floorDisplay', ({ frame }) => showFootprints(frame));
  wireClicks(stage.renderer.domElement);
}

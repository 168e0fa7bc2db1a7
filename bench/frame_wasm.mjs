// The studio's per-frame path in the WebAssembly build, run under node: what the page asks of
// the engine per displayed frame, the one frame call (pose the take, retarget the character,
// export the arrays) and the views it then reads (the take's joint positions for the sticks,
// the character's pose for its bones). Same take and characters as the native benchmark, so the
// two figures compare directly.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const REPO = join(dirname(fileURLToPath(import.meta.url)), '..');
const WASM_DIR = join(REPO, process.env.TAKEFORGE_WASM_BUILD ?? 'build-wasm', 'takeforge');
const SHARED_TAKE = join(REPO, '..', 'shared', 'data', 'bvh', 'cmu01_03_mb_climb_LONG.bvh');
const LOCAL_TAKE = join(REPO, 'tests', 'data', 'cmu131_01_3dsmax_walk_startstop.bvh');
const MANNEQUIN = join(REPO, 'characters', 'takeforge_mannequin.glb');
const WARM_UP_FRAMES = 2000;
const RUN_MS = 1500;

const { default: createEngine } = await import(join(WASM_DIR, 'engine.mjs'));
const engine = await createEngine({ wasmBinary: readFileSync(join(WASM_DIR, 'engine.wasm')) });

const takePath = existsSync(SHARED_TAKE) ? SHARED_TAKE : LOCAL_TAKE;
const { take, refusal } = engine.openBVH(takePath, readFileSync(takePath));
if (!take) throw new Error(refusal);
const rig = new engine.SourceRig(take);
rig.ground();

// Prepared and bound as the studio installs a character.
function prepared(model, name) {
  model.prepareCharacter(name, model.skinnedMeshes, model.vrmBoneNames, null);
  model.bindCharacter(rig);
  return model;
}

function measure(name, model, floor = null) {
  const frames = take.numFrames;
  let f = 0;
  const frame = () => {
    engine.refreshFrame(rig, model, null, null, f, false, floor);
    rig.positions();
    model.poseView();
    f = f + 1 < frames ? f + 1 : 0;
  };
  for (let i = 0; i < WARM_UP_FRAMES; i += 1) frame();
  let count = 0;
  const start = performance.now();
  let now = start;
  while (now - start < RUN_MS) {
    for (let i = 0; i < 100; i += 1) frame();
    count += 100;
    now = performance.now();
  }
  const micros = ((now - start) * 1000) / count;
  console.log(`wasm ${name}: ${micros.toFixed(2)} us/frame (${Math.round(1e6 / micros)} frames/s, `
    + `${rig.nodeCount} nodes, ${model.boneCount} bones)`);
}

measure('poseRetargetFigure', prepared(engine.CharacterModel.standard(), 'Standard'));
if (existsSync(MANNEQUIN)) {
  const { model, error } = engine.CharacterModel.fromGLB(readFileSync(MANNEQUIN));
  if (!model) throw new Error(error);
  measure('poseRetargetMannequin', prepared(model, 'Mannequin'));
}

// With the floor on: the take's ground curve built at once (its cost per frame of the take says
// from how many frames a build no longer fits in one 50 ms refresh of the studio), then the
// grounded frame.
const VIRE = join(REPO, 'characters', 'vire.glb');
if (existsSync(VIRE)) {
  const { model, error } = engine.CharacterModel.fromGLB(readFileSync(VIRE));
  if (!model) throw new Error(error);
  prepared(model, 'Vire');
  const contacts = engine.takeContacts(take, null);
  const floor = { on: true, freeAbove: 0.2, budgetMs: null, fixFeet: true, contacts, partnerContacts: null };
  const start = performance.now();
  engine.refreshFrame(rig, model, null, null, 0, false, floor);
  const perFrame = ((performance.now() - start) * 1000) / take.numFrames;
  console.log(`wasm groundCurveVire: ${perFrame.toFixed(1)} us per take frame (${take.numFrames} frames; `
    + `one 50 ms refresh builds ${Math.floor(50000 / perFrame)} frames)`);
  measure('groundedFrameVire', model, floor);
  contacts?.delete();
}

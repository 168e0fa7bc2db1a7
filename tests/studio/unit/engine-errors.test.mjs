// How an engine error reaches the page: a C++ exception leaves the wasm engine as a WebAssembly
// exception, a refusal the bindings make as a JavaScript Error; the page shows both by message.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { errorMessage } from '../../../studio/core/engine-client.mjs';
import { DIST, REPO, testData } from '../support/fixtures.mjs';

const { default: createEngine } = await import(join(DIST, 'takeforge/engine.mjs'));
const engine = await createEngine({ wasmBinary: readFileSync(join(DIST, 'takeforge/engine.wasm')) });

function thrown(call) {
  try {
    call();
  } catch (err) {
    return err;
  }
  assert.fail('the call did not throw');
}

test('a C++ exception and a refusal both reach the page with their message', () => {
  const { take } = engine.openBVH('walk.bvh', testData('dme_cmu_skeleton_walk_120fps.bvh'));
  const rig = new engine.SourceRig(take);
  const { model } = engine.CharacterModel.fromGLB(readFileSync(join(REPO, 'characters/takeforge_mannequin.glb')));
  model.prepareCharacter('Mannequin', model.skinnedMeshes, model.vrmBoneNames, null);
  model.bindCharacter(rig);

  const backwards = { f0: 10, f1: 5, frameTime: take.frameTime, skeletonOnly: false, name: 'walk' };
  const cppError = thrown(() => new engine.GlbBake(rig, model, false, null, backwards));
  assert.ok(cppError instanceof WebAssembly.Exception);
  assert.equal(errorMessage(engine, cppError), 'the last frame is before the first');

  // The engine stays usable after a C++ exception has unwound through it.
  const refusal = thrown(() => engine.passById('sharpen'));
  assert.equal(errorMessage(engine, refusal), 'unknown cleaning pass: sharpen');
  assert.equal(errorMessage(engine, 'plain text'), 'plain text');
  assert.ok(engine.bakeSpan(take.numFrames, 0, 10));

  model.delete();
  rig.delete();
  take.delete();
});

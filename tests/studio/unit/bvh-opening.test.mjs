// Opening a file in steps, as the studio does for long takes: the text is copied into the engine
// a step at a time and read only once all of it is in.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { DIST, testData } from '../support/fixtures.mjs';

const { default: createEngine } = await import(join(DIST, 'takeforge/engine.mjs'));
const engine = await createEngine({ wasmBinary: readFileSync(join(DIST, 'takeforge/engine.wasm')) });

// The opening run to its end in steps of `budget` bytes, with the progress seen after each step.
function openInSteps(name, text, budget) {
  const opening = new engine.BvhOpening(name, text);
  const progress = [];
  try {
    while (!opening.step(budget)) progress.push(opening.progress);
    return { ...opening.finish(), progress };
  } finally {
    opening.delete();
  }
}

const WALK = testData('dme_cmu_skeleton_walk_120fps.bvh');

test('a text opened in small steps is the take opened in one call, from a string or its bytes', () => {
  const whole = engine.openBVH('walk.bvh', WALK);
  const cases = [
    ['string, 1 kB steps', WALK, 1000],
    ['bytes, 1 kB steps', new TextEncoder().encode(WALK), 1000],
    ['bytes, a step past its end', new TextEncoder().encode(WALK), 10 * WALK.length],
  ];
  try {
    for (const [label, text, budget] of cases) {
      const stepped = openInSteps('walk.bvh', text, budget);
      try {
        assert.equal(stepped.refusal, '', label);
        assert.equal(stepped.take.text(), whole.take.text(), label);
        assert.ok(stepped.progress.every((p, i) => i === 0 || p >= stepped.progress[i - 1]), label);
        if (budget < WALK.length) {
          // Nothing counts as read while the text is still being copied in.
          assert.equal(stepped.progress[0], 0, label);
          assert.ok(stepped.progress.at(-1) > 0.9, label);
        } else {
          assert.deepEqual(stepped.progress, [], `${label}: opened in one step`);
        }
      } finally {
        stepped.take?.delete();
      }
    }
  } finally {
    whole.take.delete();
  }
});

test('a refused text is refused the same in steps as in one call, once all of it is in', () => {
  const hierarchyOnly = WALK.slice(0, WALK.indexOf('MOTION'));
  for (const text of ['', 'not a motion file', hierarchyOnly]) {
    const whole = engine.openBVH('bad.bvh', text);
    const stepped = openInSteps('bad.bvh', text, 7);
    assert.equal(whole.take, null);
    assert.equal(stepped.take, null);
    assert.notEqual(stepped.refusal, '');
    assert.equal(stepped.refusal, whole.refusal);
  }
});

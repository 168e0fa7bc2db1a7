// The clean-up bindings under node: the recipe, contacts, the two recipe passes and the pass
// registry, checked against each other and against the take operations they replay.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { bvhText, DIST, testData } from '../support/fixtures.mjs';

const { default: createEngine } = await import(join(DIST, 'takeforge/engine.mjs'));
const engine = await createEngine({ wasmBinary: readFileSync(join(DIST, 'takeforge/engine.wasm')) });

const open = (name, text) => {
  const { take, refusal } = engine.openBVH(name, text);
  assert.ok(take, refusal);
  return take;
};
const walk = open('walk.bvh', testData('dme_cmu_skeleton_walk_120fps.bvh'));
const steps30 = open('steps.bvh', testData('dme_footcontact_RAW_30fps.bvh'));
const stick = open('stick.bvh', bvhText({ declared: 20 }));
const NO_EDITS = { L: [], R: [] };
const OFF = { fixFeet: false, smooth: false, smoothStrength: 30 };

// computeRecipe's result as plain values, its take freed.
function recipe(take, settings, post = [], edits = NO_EDITS) {
  const result = engine.computeRecipe(take, settings, post, edits);
  const out = { text: result.take.text(), frameTime: result.take.frameTime, contacts: result.contacts, reports: result.reports };
  result.take.delete();
  return out;
}

const spanCount = (contacts) => contacts.L.length + contacts.R.length;

test('fix feet in the recipe reports the plants and slide of the fixFeet pass and keeps its contacts', () => {
  const fix = engine.fixFeet(walk, NO_EDITS);
  assert.equal(fix.changed, true);
  const result = recipe(walk, { ...OFF, fixFeet: true });
  const n = spanCount(fix.contacts);
  assert.deepEqual(result.reports, {
    fixFeet: {
      kind: 'changed',
      text: `${n} plants · slide ${(fix.before * 100).toFixed(1)}% → ${(fix.after * 100).toFixed(1)}%`,
      failed: false,
    },
    smooth: null,
  });
  assert.deepEqual(result.contacts, fix.contacts);
  assert.notEqual(result.text, walk.text());
  assert.ok(fix.after < fix.before);
});

test('a recipe with every pass off and no post-operations gives the base back exactly', () => {
  const result = recipe(walk, OFF);
  assert.equal(result.text, walk.text());
  assert.equal(result.contacts, null);
  assert.deepEqual(result.reports, { fixFeet: null, smooth: null });
});

test('post-operations replay as the take operations they stand for, in order', () => {
  const looped = (take, blend) => {
    const loop = take.makeLoop(blend);
    const text = loop.take.text();
    loop.take.delete();
    return text;
  };
  const slice = walk.slice(10, 200);
  const cropped = looped(slice, 0.2);
  slice.delete();
  const cases = [
    ['loop', [{ op: 'makeLoop', blend: 0.3, crop: null }], looped(walk, 0.3)],
    ['loop of a cut', [{ op: 'makeLoop', blend: 0.2, crop: [10, 200] }], cropped],
    ['unknown operation', [{ op: 'nothing' }], walk.text()],
  ];
  for (const [what, post, expected] of cases) assert.equal(recipe(walk, OFF, post).text, expected, what);
  // A speed change halves the frame time (as its text writes it) and keeps every row.
  const retimed = recipe(walk, OFF, [{ op: 'retime', k: 2 }]);
  assert.ok(Math.abs(retimed.frameTime - walk.frameTime / 2) < 1e-6);
  const rows = (text) => text.replace(/^Frame Time:.*$/m, '');
  assert.equal(rows(retimed.text), rows(walk.text()));
});

test('smoothing reports: too weak at 30 fps below 8 %, nothing to do on a steady take, else what it kept', () => {
  const weak = engine.smoothChannels(steps30, 5, NO_EDITS);
  assert.equal(weak.changed, false);
  assert.equal(weak.minPct, 8);
  assert.deepEqual(recipe(steps30, { ...OFF, smooth: true, smoothStrength: 5 }).reports.smooth, {
    kind: 'none', text: 'On, but no change at 5 %; try at least 8 %.', failed: false,
  });
  assert.deepEqual(recipe(steps30, { ...OFF, smooth: true, smoothStrength: 30 }).reports.smooth, {
    kind: 'none', text: 'On. The motion is already steady here.', failed: false,
  });
  const smoothed = engine.smoothChannels(walk, 30, NO_EDITS);
  assert.equal(smoothed.changed, true);
  assert.deepEqual(recipe(walk, { ...OFF, smooth: true, smoothStrength: 30 }).reports.smooth, {
    kind: 'changed', text: `Smoothed 30% · ${smoothed.protectedFrames} fast frames kept`, failed: false,
  });
});

test('contacts: spans, per-frame weights and plant edits', () => {
  const record = engine.detectContacts(walk, NO_EDITS);
  assert.equal(record.F, walk.numFrames);
  assert.ok(record.height > 0);
  for (const side of ['L', 'R']) {
    const weights = record.weights[side];
    assert.ok(weights instanceof Float64Array);
    assert.equal(weights.length, record.F);
    const inside = (f) => record.spans[side].some(([a, b]) => f >= a && f <= b);
    weights.forEach((w, f) => {
      assert.ok(w >= 0 && w <= 1);
      if (!inside(f)) assert.equal(w, 0, `${side} frame ${f} outside the plants`);
    });
  }
  assert.ok(Number.isInteger(record.airborne) && record.airborne <= record.F);
  assert.ok(engine.slideMetric(walk, NO_EDITS) > 0);

  const last = walk.numFrames - 1;
  const edited = engine.detectContacts(walk, { L: [{ a: 0, b: last, on: false }], R: [] });
  assert.deepEqual(edited.spans.L, []);
  assert.deepEqual(edited.spans.R, record.spans.R);
  assert.ok(edited.weights.L.every((w) => w === 0));
});

test('a take without feet: no contacts, no slide, and the recipe turns fix feet off with the engine error', () => {
  assert.equal(engine.detectContacts(stick, NO_EDITS), null);
  assert.equal(engine.slideMetric(stick, null), null);
  assert.deepEqual(engine.fixFeet(stick, null), { error: 'No feet found or invalid clip timing' });
  const result = recipe(stick, { ...OFF, fixFeet: true });
  assert.deepEqual(result.reports.fixFeet, { kind: 'error', text: 'No feet found or invalid clip timing', failed: true });
  assert.equal(result.text, stick.text());
});

test('the pass registry, by position and by id; an unknown id throws the engine message', () => {
  const passes = engine.passes();
  assert.deepEqual(passes.map((p) => [p.id, p.stage, p.order]), [
    ['fixFeet', 'clip', 30], ['smooth', 'clip', 60], ['makeLoop', 'clip', 80],
    ['footPlant', 'character', 95], ['floorGuard', 'character', 100], ['solePin', 'character', 105],
  ]);
  for (const pass of passes) assert.deepEqual(engine.passById(pass.id), pass);
  assert.deepEqual(engine.passById('smooth').strength, { unit: '%', min: 0, max: 100, step: 1, default: 30 });
  assert.equal(engine.passById('fixFeet').strength, null);
  assert.throws(() => engine.passById('sharpen'), { name: 'Error', message: 'unknown cleaning pass: sharpen' });
});

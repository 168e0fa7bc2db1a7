// The clean panel's plain rules: the floor read-out and the plant edit lists.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { floorReadout, footNotice } from '../../../studio/clean/readouts.mjs';
import {
  editedPlants, loopShift, removedPlants, shiftedPlants,
} from '../../../studio/clean/plant-list.mjs';

test('the floor read-out names a lift before a pull and leaves out less than half a millimetre', () => {
  const cases = [
    ['floor off', null, ''],
    ['a lift of 0.4 mm', { lift: 0.0004, pull: 0 }, ''],
    ['a pull of 2 cm', { lift: 0, pull: 0.02 }, 'Grounded 2.0 cm'],
    ['a lift of 3.46 cm', { lift: 0.0346, pull: 0 }, 'Lifted 3.5 cm'],
    ['a lift wins over a pull', { lift: 0.01, pull: 0.05 }, 'Lifted 1.0 cm'],
    ['exactly half a millimetre is not above it', { lift: 0.0005, pull: 0.0005 }, ''],
    ['a tiny lift leaves the pull to show', { lift: 0.0001, pull: 0.0012 }, 'Grounded 0.1 cm'],
  ];
  for (const [what, ground, text] of cases) assert.equal(floorReadout(ground), text, what);
});

test('a plant edit of the same frames the other way takes the first back; the same edit twice is one', () => {
  const none = { L: [], R: [] };
  const removed = editedPlants(none, 'L', 10, 30, false);
  assert.deepEqual(removed, { L: [{ a: 10, b: 30, on: false }], R: [] });
  assert.deepEqual(editedPlants(removed, 'L', 10, 30, true), none, 'restored: no edit left');
  assert.deepEqual(editedPlants(removed, 'L', 10, 30, false), removed, 'removed twice: one edit');
  const added = editedPlants(editedPlants(none, 'R', 5, 9, true), 'R', 5, 9, true);
  assert.deepEqual(added, { L: [], R: [{ a: 5, b: 9, on: true }] });
  // Other frames of the same foot are another edit, kept in the order made.
  assert.deepEqual(editedPlants(removed, 'L', 40, 50, false).L.map((e) => e.a), [10, 40]);
  assert.deepEqual(editedPlants(null, 'R', 1, 4, true), { L: [], R: [{ a: 1, b: 4, on: true }] });
  assert.equal(removed.L === none.L, false, 'the lists given are not changed');
  assert.deepEqual(none, { L: [], R: [] });
});

test('removed plants are the edits that turn plants off, left first, each side in the order made', () => {
  const contactEdits = {
    L: [{ a: 40, b: 50, on: false }, { a: 3, b: 9, on: true }, { a: 10, b: 20, on: false }],
    R: [{ a: 0, b: 5, on: false }],
  };
  assert.deepEqual(removedPlants({ contactEdits }), [['L', 40, 50], ['L', 10, 20], ['R', 0, 5]]);
  assert.deepEqual(removedPlants({ contactEdits: null }), []);
  assert.deepEqual(removedPlants(null), []);
});

test('the source foot notice names missing ankles first, then missing toe directions', () => {
  const side = (ankle, toe) => ({ ankle, toe });
  const lacks = ' a mapped toe direction. Foot pitch depends on the ankle rotation. Scrub the clip and click any incorrect plant block on the timeline to remove it.';
  const cases = [
    ['no skeleton', null, ''],
    ['both feet whole', { L: side(true, true), R: side(true, true) }, ''],
    ['no ankles at all', { L: side(false, false), R: side(false, false) },
      'Missing left and right ankle mapping. Import a BVH with ankle and toe joints to review that footwork.'],
    ['a right ankle missing outranks a left toe', { L: side(true, false), R: side(false, false) },
      'Missing right ankle mapping. Import a BVH with ankle and toe joints to review that footwork.'],
    ['no toes', { L: side(true, false), R: side(true, false) }, `Both feet lack${lacks}`],
    ['the left toe missing', { L: side(true, false), R: side(true, true) }, `The left foot lacks${lacks}`],
    ['the right toe missing', { L: side(true, true), R: side(true, false) }, `The right foot lacks${lacks}`],
  ];
  for (const [what, mapping, text] of cases) assert.equal(footNotice(mapping), text, what);
});

test('plant edits move with a loop: earlier by its crop and dropped frames, those before the start cut or left out', () => {
  const edits = {
    L: [{ a: 2, b: 8, on: false }, { a: 20, b: 40, on: true }],
    R: [{ a: 5, b: 12, on: false }],
  };
  assert.deepEqual(shiftedPlants(edits, 10), {
    L: [{ a: 10, b: 30, on: true }],
    R: [{ a: 0, b: 2, on: false }],
  });
  assert.deepEqual(shiftedPlants(shiftedPlants(edits, 10), -10).L, [{ a: 20, b: 40, on: true }]);
  assert.equal(shiftedPlants(edits, 0), edits);
  assert.equal(shiftedPlants(null, 4), null);
  const cases = [
    ['no post-operations', null, 0],
    ['a speed change moves nothing', [{ op: 'retime', k: 2 }], 0],
    ['a loop without a crop', [{ op: 'makeLoop', blend: 0.35, crop: null, dropped: 10 }], 10],
    ['a loop after a crop', [{ op: 'makeLoop', blend: 0.35, crop: [30, 200], dropped: 10 }], 40],
    ['two loops add up', [
      { op: 'makeLoop', blend: 0.35, crop: [5, 90], dropped: 10 },
      { op: 'retime', k: 0.5 },
      { op: 'makeLoop', blend: 0.35, crop: null, dropped: 7 },
    ], 22],
    ['a loop stored without its dropped frames', [{ op: 'makeLoop', blend: 0.35, crop: null }], 0],
  ];
  for (const [what, post, shift] of cases) assert.equal(loopShift(post), shift, what);
});

// The playback clock's arithmetic.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fixed, stepFrame, stepPlayhead, timeLabel } from '../../../studio/stage/clock.mjs';

const REFRESH = 1 / 60;

test('the playhead advances by dt × fps × speed and restarts at 0 past the end', () => {
  const cases = [
    // [what, input, expected frameFloat]
    ['2× at 120 fps moves 4 frames per refresh',
      { frameFloat: 10, dt: REFRESH, frameTime: 1 / 120, speed: 2, numFrames: 100 }, 14],
    ['0.25× at 30 fps moves an eighth of a frame',
      { frameFloat: 3, dt: REFRESH, frameTime: 1 / 30, speed: 0.25, numFrames: 100 }, 3.125],
    ['paused display refresh of zero length stays',
      { frameFloat: 7.5, dt: 0, frameTime: 1 / 30, speed: 1, numFrames: 100 }, 7.5],
    ['passing the end goes to 0, not to the remainder',
      { frameFloat: 98.5, dt: REFRESH, frameTime: 1 / 120, speed: 2, numFrames: 100 }, 0],
    ['landing exactly on the frame count is past the end',
      { frameFloat: 96, dt: REFRESH, frameTime: 1 / 120, speed: 2, numFrames: 100 }, 0],
    ['just before the end stays on the last frame',
      { frameFloat: 95.9, dt: REFRESH, frameTime: 1 / 120, speed: 2, numFrames: 100 }, 99.9],
    ['a gap of several seconds goes to 0',
      { frameFloat: 20, dt: 9, frameTime: 1 / 120, speed: 1, numFrames: 994 }, 0],
    ['inside a correction range it advances',
      { frameFloat: 12, dt: REFRESH, frameTime: 1 / 60, speed: 1, numFrames: 100, range: [10, 20] }, 13],
    ['reaching the range end goes to its start',
      { frameFloat: 19.5, dt: REFRESH, frameTime: 1 / 60, speed: 1, numFrames: 100, range: [10, 20] }, 10],
    ['a playhead before the range goes to its start',
      { frameFloat: 2, dt: REFRESH, frameTime: 1 / 60, speed: 1, numFrames: 100, range: [10, 20] }, 10],
  ];
  for (const [what, input, want] of cases) {
    assert.ok(Math.abs(stepPlayhead(input) - want) < 1e-9, `${what}: got ${stepPlayhead(input)}`);
  }
});

test('stepping a frame stays inside the take', () => {
  const cases = [
    [5, 1, 100, 6], [5, -1, 100, 4], [0, -1, 100, 0], [0, -10, 100, 0],
    [98, 10, 100, 99], [98, 1, 100, 99], [99, 1, 100, 99], [50, 10, 100, 60],
  ];
  for (const [frame, delta, numFrames, want] of cases) {
    assert.equal(stepFrame(frame, delta, numFrames), want, `${frame} + ${delta} of ${numFrames}`);
  }
});

test('the time label prints seconds with two decimals, halves rounded up', () => {
  assert.equal(timeLabel(0, 1 / 30, 90), 'f 0 · 0.00s / 3.00s');
  assert.equal(timeLabel(45, 1 / 120, 994), 'f 45 · 0.38s / 8.28s');
  assert.equal(timeLabel(3, 1.8333, 15), 'f 3 · 5.50s / 27.50s');
  const cases = [[0.125, 2, '0.13'], [2.5, 0, '3'], [0.0049, 2, '0.00'], [1.999, 2, '2.00'], [-0.5, 0, '0']];
  for (const [value, decimals, want] of cases) assert.equal(fixed(value, decimals), want, `${value}`);
});

// The texts that describe a take: its card line, the rail's info line and the clip chip.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { cardStats, chipDetails, infoDetails } from '../../../studio/takes/clip-text.mjs';

const take = (numFrames, frameTime, joints = 2) => ({
  numFrames, frameTime, jointNames: Array.from({ length: joints }, (_, i) => `j${i}`),
});

test('card, info and chip texts round their numbers with halves going up', () => {
  const cases = [
    // [what, data, loop, mapped, card, info, chip]
    ['90 frames at 1/30 s', take(90, 0.0333333, 18), false, 18,
      '3.0s · 90f', '90 frames @ 30 fps · 3.00s · 18 joints (18 mapped)', ' · 3.0s'],
    ['a loop', take(14, 1 / 24, 75), true, 40,
      '0.6s · 14f · loop', '14 frames @ 24 fps · 0.58s · 75 joints (40 mapped)', ' · 0.6s · loop'],
    ['a quarter second rounds up', take(5, 0.05), false, 0,
      '0.3s · 5f', '5 frames @ 20 fps · 0.25s · 2 joints (0 mapped)', ' · 0.3s'],
    ['under one frame a second', take(15, 1.8333, 25), false, 20,
      '27.5s · 15f', '15 frames @ 1 fps · 27.50s · 25 joints (20 mapped)', ' · 27.5s'],
    ['a frame rate just above a whole number', take(994, 0.0083333, 31), false, 13,
      '8.3s · 994f', '994 frames @ 120 fps · 8.28s · 31 joints (13 mapped)', ' · 8.3s'],
  ];
  for (const [what, data, isLoop, mapped, card, info, chip] of cases) {
    const clip = { data, isLoop };
    assert.equal(cardStats(clip), card, what);
    assert.equal(infoDetails(data, mapped), info, what);
    assert.equal(chipDetails(clip), chip, what);
  }
});

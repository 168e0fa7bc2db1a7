// The FIT card's lines from the slot counts of the character and the take: which lines show,
// the thresholds (16 body slots on the character, 14 in the take) and the fingers line.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { rigHealth } from '../../../studio/character/fit-card.mjs';

const counts = (body, fingers = 0) => ({ body, fingers });
const CHECK = 'Check Bone mapping below.';
const character = (n) => `Character: <strong>${n} / 22</strong> body bones mapped`;
const clip = (n) => `Clip: <strong>${n} / 22</strong> body joints found`;
const NO_CLIP = 'Load a clip to check its joints.';

test('the FIT lines and whether the fit is bad, for each pair of counts', () => {
  const cases = [
    // [what, character counts, take counts, lines, bad]
    ['neither', null, null, ['Load a clip and character.'], false],
    ['a character at the threshold, no take', counts(16), null, [character(16), NO_CLIP], false],
    ['a character one below', counts(15), null, [character(15), NO_CLIP, CHECK], true],
    ['a take alone', null, counts(21), [clip(21)], false],
    ['a take one below its threshold', counts(22), counts(13), [character(22), clip(13), CHECK], true],
    ['a take at its threshold', counts(22), counts(14), [character(22), clip(14)], false],
    ['fingers on the character only, no take', counts(22, 30), null,
      [character(22), NO_CLIP, 'Fingers: 30 / 30 on the character'], false],
    ['fingers in the take only', counts(22), counts(21, 2),
      [character(22), clip(21), 'Fingers: 0 / 30 on the character, 2 / 30 in the clip'], false],
    ['no fingers anywhere', counts(20), counts(20), [character(20), clip(20)], false],
    ['both bad, with fingers', counts(3, 4), counts(5, 6),
      [character(3), clip(5), 'Fingers: 4 / 30 on the character, 6 / 30 in the clip', CHECK], true],
  ];
  for (const [what, c, t, lines, bad] of cases) {
    assert.deepEqual(rigHealth(c, t), { lines, bad }, what);
  }
});

// Where a menu opens relative to its button.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { placeMenu } from '../../../studio/ui/menus.mjs';

const button = (left, top, height = 28) => ({ left, top, bottom: top + height });

test('a menu opens below its button when it fits, else above, kept off the edges', () => {
  const view = { width: 1380, height: 860 };
  const menu = { width: 200, height: 300 };
  const cases = [
    ['fits below', button(190, 50), menu, view, { left: 190, top: 82 }],
    ['just fits above the bottom margin', button(190, 520), menu, view, { left: 190, top: 552 }],
    ['one pixel too low goes above', button(190, 521), menu, view, { left: 190, top: 217 }],
    ['above, but never nearer than 8 to the top', button(190, 200), { width: 200, height: 700 }, view, { left: 190, top: 8 }],
    ['near the right edge it moves left to keep 12 free', button(1300, 50), menu, view, { left: 1168, top: 82 }],
    ['exactly 12 from the right edge stays', button(1168, 50), menu, view, { left: 1168, top: 82 }],
    ['a window just over 760 wide places it', button(600, 50), menu, { width: 761, height: 600 }, { left: 549, top: 82 }],
    ['a window 760 wide keeps its own placement', button(100, 50), menu, { width: 760, height: 600 }, null],
    ['a narrower window too', button(100, 50), menu, { width: 480, height: 600 }, null],
  ];
  for (const [what, b, m, v, want] of cases) assert.deepEqual(placeMenu(b, m, v), want, what);
});

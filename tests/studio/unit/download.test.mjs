// Names of the files the studio hands the browser to download.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { safeDownloadName } from '../../../studio/export/download.mjs';

test('control characters in a download name become "_"', () => {
  const cases = [
    ['walk_trim_0-47.bvh', 'walk_trim_0-47.bvh'],
    ['walk\nleft.bvh', 'walk_left.bvh'],
    ['a\r\n\tb\u0000\u007f\u009b.glb', 'a___b___.glb'],
    ['Hüfte (take 2).bvh', 'Hüfte (take 2).bvh'],
    ['', 'download'],
  ];
  for (const [name, want] of cases) assert.equal(safeDownloadName(name), want, JSON.stringify(name));
});

// Files leaving the studio as downloads: safe names, and a notice when a download cannot be saved.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { after, before, test } from 'node:test';
import { safeDownloadName } from '../../studio/export/download.mjs';
import { recordNotices, studioSession, waitForNotice } from './helpers.mjs';

let session;
before(async () => { session = await studioSession(); });
after(async () => { await session?.close(); });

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

test('a take name with a line break still downloads, and the page goes on', async () => {
  const { page, errors, context } = await session.open();
  const started = page.waitForEvent('download');
  const returned = await page.evaluate(async () => {
    const { download } = await import('./studio/export/download.mjs');
    return download('HIERARCHY\n', 'walk\nleft_trim_0-47.bvh');
  });
  const file = await started;
  assert.equal(returned, true);
  assert.equal(file.suggestedFilename(), 'walk_left_trim_0-47.bvh');
  assert.equal(await readFile(await file.path(), 'utf8'), 'HIERARCHY\n');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a download the host cannot save is reported on the notice line', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  await page.evaluate(() => __takeforgeDownloadFailed('walk\n.bvh', 'No space left on device'));
  await waitForNotice(page, 'Could not save walk_.bvh: No space left on device');
  await context.close();
});

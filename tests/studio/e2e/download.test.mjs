// Files leaving the studio as downloads: a name with a line break, and a notice when a download
// cannot be saved.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { test } from 'node:test';
import { recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';

const session = studioForFile();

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

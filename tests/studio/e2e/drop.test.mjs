// Files reaching the studio: drops on the window and the Load BVH chooser, with the notices
// each kind of file gives.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dropFiles, notices, recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';
import { bvhText, testData } from '../support/fixtures.mjs';

const session = studioForFile();

const EXAMPLE = 'makehuman_walk1_loop_Zup_24fps.bvh';

async function openRecording() {
  const opened = await session.open();
  await recordNotices(opened.page);
  return opened;
}

const clipNames = (page) => page.evaluate(() => __studio.clips.map((c) => c.name));

test('a dropped BVH opens as a take in Edit', async () => {
  const { page, errors, context } = await openRecording();
  await page.evaluate(() => __studio.setPage('library'));
  await dropFiles(page, [{ name: EXAMPLE, bytes: testData(EXAMPLE) }]);
  const shown = await waitForNotice(page, 'Opened makehuman_walk1_loop_Zup_24fps in Edit');
  assert.deepEqual(shown, ['Opened makehuman_walk1_loop_Zup_24fps in Edit']);
  const after = await page.evaluate(() => ({
    names: __studio.clips.map((c) => [c.name, c.fileName, c.data.numFrames]),
    activeIdx: __studio.activeIdx,
    page: document.documentElement.dataset.page,
    dropHint: document.getElementById('drop-hint').hidden,
  }));
  assert.deepEqual(after, {
    names: [['makehuman_walk1_loop_Zup_24fps', EXAMPLE, 14]],
    activeIdx: 0,
    page: 'edit',
    dropHint: true,
  });
  assert.deepEqual(errors, []);
  await context.close();
});

test('each dropped file gives its notices in drop order', async () => {
  const cases = [
    {
      what: 'a take that stops early loads with the notice before Opened',
      files: [{ name: 'cut.bvh', text: bvhText({ declared: 100, rows: 80 }) }],
      want: ['cut.bvh: the file stops early (80 of 100 frames)', 'Opened cut in Edit'],
      clips: ['cut'],
    },
    {
      what: 'a refused take adds nothing',
      files: [{ name: 'x.bvh', text: 'not a bvh\n' }],
      want: ['Could not open x.bvh: missing HIERARCHY'],
      clips: [],
    },
    {
      what: 'files that are not takes',
      files: [
        { name: 'poses.npz', bytes: Buffer.from([0x50, 0x4b, 3, 4]) },
        { name: 'clip.MOV', bytes: Buffer.alloc(16), type: 'video/quicktime' },
        { name: 'run.webm', bytes: Buffer.alloc(16), type: 'video/webm' },
        { name: 'notes.txt', text: 'hello' },
        { name: 'README', text: 'hello' },
      ],
      want: [
        'poses.npz: Takeforge opens .bvh motion files',
        'clip.MOV: video import is not available in this version',
        'run.webm: video import is not available in this version',
        'Not a file Takeforge opens: notes.txt',
        'Not a file Takeforge opens: README',
      ],
      clips: [],
    },
    {
      what: 'other files are reported at once, takes after every read has finished',
      files: [
        { name: 'walk.bvh', text: bvhText({ declared: 10 }) },
        { name: 'bad.bvh', text: 'HIERARCHY\n' },
        { name: 'notes.txt', text: 'hello' },
      ],
      want: [
        'Not a file Takeforge opens: notes.txt',
        'Could not open bad.bvh: missing ROOT',
        'Opened walk in Edit',
      ],
      clips: ['walk'],
    },
    {
      what: 'the second person of a pair is not the take shown',
      files: [
        { name: 'duo_p1.bvh', text: bvhText({ declared: 4 }) },
        { name: 'duo_p0.bvh', text: bvhText({ declared: 4 }) },
      ],
      want: ['Loaded both people of a two-person clip', 'Opened duo_p0 in Edit'],
      clips: ['duo_p1', 'duo_p0'],
      active: 'duo_p0',
    },
  ];
  for (const { what, files, want, clips, active } of cases) {
    const { page, context } = await openRecording();
    await dropFiles(page, files);
    await waitForNotice(page, want.length);
    // Every file of the drop handled and a frame shown before comparing: a wrong extra notice
    // has had its chance to show.
    await page.waitForFunction((n) => __studio.clips.length === n && !__studio.cleanBusy, clips.length);
    await page.evaluate(() => new Promise((r) => { requestAnimationFrame(() => requestAnimationFrame(r)); }));
    assert.deepEqual(await notices(page), want, what);
    assert.deepEqual(await clipNames(page), clips, what);
    if (active) {
      assert.equal(await page.evaluate(() => __studio.clips[__studio.activeIdx].name), active, what);
    }
    await context.close();
  }
});

test('a binary file named .bvh is refused with the engine message', async () => {
  const { page, context } = await openRecording();
  const bytes = Buffer.alloc(4096);
  for (let i = 0; i < bytes.length; i += 1) bytes[i] = (i * 151 + 7) % 256;
  await dropFiles(page, [{ name: 'blob.bvh', bytes }]);
  const [shown] = await waitForNotice(page, 1);
  assert.match(shown, /^Could not open blob\.bvh: /);
  assert.deepEqual(await clipNames(page), []);
  await context.close();
});

test('repeated names get a number, file names lose only a final .bvh', async () => {
  const { page, context } = await openRecording();
  const text = bvhText({ declared: 3 });
  for (const name of ['walk.bvh', 'walk.bvh', 'WALK.BVH', 'walk.BVH', 'walk.bvh.txt.bvh']) {
    await dropFiles(page, [{ name, text }]);
  }
  await page.waitForFunction(() => __studio.clips.length === 5);
  assert.deepEqual(await clipNames(page), ['walk', 'walk (2)', 'WALK', 'walk (3)', 'walk.bvh.txt']);
  assert.equal(await page.evaluate(() => __studio.activeIdx), 4);
  await context.close();
});

test('file names are shown as text, never as markup', async () => {
  const { page, context } = await openRecording();
  const name = '<img src=x onerror="window.__pwned=1">.npz';
  await dropFiles(page, [{ name, text: 'x' }]);
  await waitForNotice(page, `${name}: Takeforge opens .bvh motion files`);
  const markup = await page.evaluate(() => [document.querySelectorAll('img').length, window.__pwned ?? 0]);
  assert.deepEqual(markup, [0, 0]);
  await context.close();
});

test('a very large take is read in steps, with its progress shown and the page painting', async () => {
  const { page, context } = await openRecording();
  const { name, paints } = await page.evaluate(async (header) => {
    // About 12 MB of rows, built in the page to keep the test's traffic small.
    const row = '0 90 0 0 1 0 0 0 2\n';
    const rows = 700000;
    const text = header.replace('Frames: 1', `Frames: ${rows}`) + row.repeat(rows);
    let paints = 0;
    let counting = true;
    const count = () => { paints += 1; if (counting) requestAnimationFrame(count); };
    requestAnimationFrame(count);
    const name = await __studio.loadClipFile('big.bvh', new TextEncoder().encode(text));
    counting = false;
    return { name, paints };
  }, bvhText({ declared: 1, rows: 0 }));
  assert.equal(name, 'big');
  const shown = await notices(page);
  assert.equal(shown[0], 'Reading big.bvh…');
  assert.ok(shown.length >= 3, `progress notices: ${JSON.stringify(shown)}`);
  // Reading, then its default recipe computed off the page.
  const fixing = shown.indexOf('Fixing feet: big.bvh…');
  assert.ok(fixing > 1, `progress notices: ${JSON.stringify(shown)}`);
  for (const text of shown.slice(1, fixing)) assert.match(text, /^Reading big\.bvh… \d+%$/);
  assert.ok(paints >= 2, `the page painted ${paints} times while reading`);
  await context.close();
});

test('the Load BVH chooser opens takes as their reads complete', async () => {
  const { page, context } = await openRecording();
  for (const selector of ['#load-bvh', '#drop-load']) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(selector)]);
    assert.ok(chooser.isMultiple(), selector);
  }
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#load-bvh')]);
  await chooser.setFiles([
    { name: 'poses.npz', mimeType: 'application/octet-stream', buffer: Buffer.from('PK') },
    { name: 'jump.bvh', mimeType: 'text/plain', buffer: Buffer.from(bvhText({ declared: 5 })) },
  ]);
  const shown = await waitForNotice(page, 'Opened jump in Edit');
  assert.deepEqual(shown, ['poses.npz: Takeforge opens .bvh motion files', 'Opened jump in Edit']);
  assert.deepEqual(await clipNames(page), ['jump']);
  assert.equal(await page.getAttribute('#file-chooser', 'accept'), '.bvh');
  await context.close();
});

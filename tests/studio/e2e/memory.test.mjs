// Engine memory across many takes: the studio frees a take's engine objects once nothing refers
// to it any more (the take list, the undo history), so loading, clearing, removing and looping
// the same take again and again leaves the wasm heap and the live engine handles where they were.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { recordNotices, studioForFile } from '../support/browser.mjs';
import { testData } from '../support/fixtures.mjs';

const session = studioForFile();
// The page of the running case, and the times Clear all has run on it.
let page;
let clears;

// A fresh page holding the take the cases load.
async function memoryPage() {
  // A small window: the scene is drawn every display refresh, and only the engine is measured.
  ({ page } = await session.open({ viewport: { width: 480, height: 320 } }));
  clears = 0;
  await recordNotices(page);
  // 994 frames at 120 fps, 0.7 MB of text: a leaked copy shows in the heap at once.
  const text = testData('cmu131_01_3dsmax_walk_startstop.bvh').toString('utf8');
  await page.evaluate((t) => { window.__take = t; }, text);
}

const CYCLES = 20;
// Cycles after which the heap has reached the size the repeated work needs.
const WARM_UP = 3;
const UNDO_LIMIT = 40;

// The wasm heap's size in bytes and the number of engine handles the take store holds.
const memory = () => page.evaluate(async () => {
  const engine = await (await import('./studio/core/engine-client.mjs')).loadEngine();
  const store = await import('./studio/takes/take-store.mjs');
  return { heap: engine.HEAP8.buffer.byteLength, handles: store.liveHandles() };
});

const loadTake = () => page.evaluate(() => __studio.loadClipFile('walk.bvh', window.__take));

async function clearAll() {
  await page.evaluate(() => __studio.setPage('library'));
  await page.click('#takes-clear-all');
  await page.fill('#confirm-field', 'DELETE');
  await page.click('#confirm-ok');
  clears += 1;
  await page.waitForFunction((n) => window.__notices.filter((t) => t === 'Cleared session').length === n, clears);
}

// The heap grows in steps and never shrinks: once warm, at most one more step is allowed.
function assertSettled(figures, label) {
  const warm = figures.slice(WARM_UP - 1);
  const sizes = new Set(warm.map((f) => f.heap));
  assert.ok(sizes.size <= 2, `${label}: the heap kept growing: ${figures.map((f) => f.heap).join(', ')}`);
  const handles = new Set(warm.map((f) => f.handles));
  assert.equal(handles.size, 1, `${label}: live handles: ${figures.map((f) => f.handles).join(', ')}`);
}

test('loading a take and clearing the session, 20 times over, frees everything each time', async () => {
  await memoryPage();
  const figures = [];
  for (let i = 0; i < CYCLES; i += 1) {
    assert.equal(await loadTake(), 'walk');
    await clearAll();
    figures.push(await memory());
  }
  console.log('load + Clear all:', figures.map((f) => `${f.heap}/${f.handles}`).join(' '));
  assertSettled(figures, 'Clear all');
  assert.equal(figures.at(-1).handles, 0, 'Clear all leaves no engine handle');
});

test('a take loaded with its feet fixed holds its recipe base too, and Clear all frees both, 20 times over', async () => {
  await memoryPage();
  // 278 frames whose feet the default recipe fixes: the take holds the computed frames and the
  // frames as loaded.
  const walk = testData('dme_cmu_skeleton_walk_120fps.bvh').toString('utf8');
  const figures = [];
  for (let i = 0; i < CYCLES; i += 1) {
    assert.equal(await page.evaluate((t) => __studio.loadClipFile('fixed.bvh', t), walk), 'fixed');
    assert.equal(await page.evaluate(() => __studio.clips[0].recipeBase !== null), true);
    await clearAll();
    figures.push(await memory());
  }
  console.log('fixed load + Clear all:', figures.map((f) => `${f.heap}/${f.handles}`).join(' '));
  assertSettled(figures, 'Clear all of a fixed take');
  assert.equal(figures.at(-1).handles, 0);
});

test('loading a take and removing it, 20 times over, keeps only what Undo can bring back', async () => {
  await memoryPage();
  const figures = [];
  for (let i = 0; i < CYCLES; i += 1) {
    assert.equal(await loadTake(), 'walk');
    await page.evaluate(() => document.getElementById('remove-btn').click());
    figures.push(await memory());
  }
  console.log('load + Remove:', figures.map((f) => `${f.heap}/${f.handles}`).join(' '));
  assertSettled(figures, 'Remove');
  // The last removal is still undoable: its take comes back whole.
  await page.evaluate(() => __studio.doUndo());
  assert.deepEqual(await page.evaluate(() => __studio.clips.map((c) => [c.name, c.data.numFrames])), [['walk', 994]]);
  await clearAll();
  assert.equal((await memory()).handles, 0);
});

test('takes that fall out of the 40-entry undo history are freed', async () => {
  await memoryPage();
  await loadTake();
  // The fewest frames blended (4), so that the take survives many loops.
  await page.evaluate(async () => {
    (await import('./studio/core/settings.mjs')).cleanState.strengths.makeLoop = 0;
  });
  const figures = [];
  for (let i = 0; i < UNDO_LIMIT + 10; i += 1) {
    await page.evaluate(() => __studio.doMakeLoop());
    figures.push(await memory());
  }
  console.log('Make loop:', figures.map((f) => `${f.heap}/${f.handles}`).join(' '));
  assert.equal(await page.evaluate(() => __studio.clips[0].data.numFrames), 994 - 4 * (UNDO_LIMIT + 10));
  // From the 41st loop on, each loop frees the take its oldest entry held.
  const full = figures.slice(UNDO_LIMIT);
  assert.equal(new Set(full.map((f) => f.handles)).size, 1, `live handles: ${figures.map((f) => f.handles).join(', ')}`);
  assert.ok(new Set(full.map((f) => f.heap)).size <= 2, `the heap kept growing: ${figures.map((f) => f.heap).join(', ')}`);

  // The whole history still undoes, down to the take as the oldest entry left it.
  await page.evaluate(() => { for (let i = 0; i < 40; i += 1) __studio.doUndo(); });
  assert.equal(await page.evaluate(() => __studio.clips[0].data.numFrames), 994 - 4 * 10);
  await clearAll();
  assert.equal((await memory()).handles, 0);
});

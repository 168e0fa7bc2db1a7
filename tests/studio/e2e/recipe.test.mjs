// The default recipe on load: every loaded take starts with its feet fixed, computed by the recipe
// worker, and equal to what the engine's recipe computes for the file inline. A take without feet
// keeps no recipe base; a restored session reuses the stored result without computing again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dropFiles, notices, recordNotices, restartStudio, studioForFile } from '../support/browser.mjs';
import { bvhText, repeatedRows, testData } from '../support/fixtures.mjs';

const WALK = 'dme_cmu_skeleton_walk_120fps.bvh';
const RAW_STEPS = 'dme_footcontact_RAW_30fps.bvh';
const NO_FEET = bvhText({ declared: 20 });
const DEFAULT_RECIPE = { fixFeet: true, smooth: false, smoothStrength: 30 };

const session = studioForFile();
// The page of the running case, and its context.
let page;
let context;

async function fresh(options) {
  ({ page, context } = await session.open(options));
}

// The engine's recipe for a file computed in the page itself, without the worker.
const inlineRecipe = (name, text) => page.evaluate(async ([n, t, recipe]) => {
  const engine = await (await import('./studio/core/engine-client.mjs')).loadEngine();
  const { take } = engine.openBVH(n, t);
  const result = engine.computeRecipe(take, recipe, [], { L: [], R: [] });
  const answer = { text: result.take.text(), contacts: result.contacts, reports: result.reports };
  result.take.delete();
  take.delete();
  return answer;
}, [name, text, DEFAULT_RECIPE]);

// What a take holds of its recipe, by name.
const recipeState = (name) => page.evaluate((n) => {
  const clip = __studio.clips.find((c) => c.name === n);
  return {
    recipe: clip.recipe,
    post: clip.recipePost,
    base: clip.recipeBase ? clip.recipeBase.text() : null,
    log: clip.cleanLog,
    contacts: clip.contacts,
    text: clip.data.text(),
  };
}, name);

const walkText = testData(WALK).toString('utf8');

// A take long enough for the recipe worker: the walk's 96 channels over more values than the
// page computes itself.
async function longTake() {
  const values = await page.evaluate(async () => (await import('./studio/clean/recipe-runner.mjs')).INLINE_MAX_VALUES);
  return repeatedRows(walkText, Math.ceil(values / 96) + 100);
}

test('a loaded walk has its feet fixed: frames, contacts and log as the engine computes them', async () => {
  await fresh();
  assert.equal(await page.evaluate((t) => __studio.loadClipFile('walk.bvh', t), walkText), 'walk');
  const expected = await inlineRecipe('walk.bvh', walkText);
  const got = await recipeState('walk');
  assert.equal(expected.reports.fixFeet.kind, 'changed');
  assert.match(expected.reports.fixFeet.text, /^\d+ plants · slide \d+\.\d% → \d+\.\d%$/);
  assert.equal(got.text, expected.text, 'the take holds the computed frames');
  assert.notEqual(got.base, got.text, 'the base is the take as loaded');
  assert.deepEqual(got.recipe, DEFAULT_RECIPE);
  assert.deepEqual(got.post, []);
  assert.deepEqual(got.contacts, expected.contacts);
  assert.ok(got.contacts.L.length > 0 && got.contacts.R.length > 0);
  assert.deepEqual(got.log, { fixFeet: { kind: 'changed', text: expected.reports.fixFeet.text } });
});

const workerStarted = () => page.evaluate(() => performance.getEntriesByType('resource')
  .some((entry) => entry.name.endsWith('/studio/clean/recipe-worker.mjs')));

test('a long take is computed by the recipe worker, with its progress shown, to the same frames', async () => {
  await fresh();
  const text = await longTake();
  await recordNotices(page);
  assert.equal(await page.evaluate((t) => __studio.loadClipFile('long.bvh', t), text), 'long');
  const shown = await notices(page);
  assert.equal(shown[0], 'Fixing feet: long.bvh…');
  assert.ok(await workerStarted());
  const expected = await inlineRecipe('long.bvh', text);
  const got = await recipeState('long');
  assert.equal(got.text, expected.text);
  assert.deepEqual(got.contacts, expected.contacts);
  assert.deepEqual(got.log, { fixFeet: { kind: 'changed', text: expected.reports.fixFeet.text } });
});

test('a long take changes speed on the recipe worker, its progress shown, to the frames the engine gives', async () => {
  await fresh();
  await page.evaluate((t) => __studio.loadClipFile('long.bvh', t), await longTake());
  const before = await recipeState('long');
  await recordNotices(page);
  await page.evaluate(() => __studio.doRetime(0.5));
  assert.ok((await notices(page)).includes('Changing speed: long…'));
  const expected = await page.evaluate(async (text) => {
    const engine = await (await import('./studio/core/engine-client.mjs')).loadEngine();
    const { take } = engine.openBVH('long.bvh', text);
    const off = { fixFeet: false, smooth: false, smoothStrength: 0 };
    const result = engine.computeRecipe(take, off, [{ op: 'retime', k: 0.5 }], { L: [], R: [] });
    const answer = result.take.text();
    result.take.delete();
    take.delete();
    return answer;
  }, before.text);
  const got = await recipeState('long');
  assert.equal(got.text, expected);
  assert.deepEqual(got.post, [{ op: 'retime', k: 0.5 }]);
  assert.match(got.log.retime.text, /^Speed ×0\.5; the clip is now \d+\.\d s\.$/);
  await page.evaluate(() => __studio.doUndo());
  assert.equal((await recipeState('long')).text, before.text);
});

test('plants found ahead of a take\'s new frames are kept while it waits for them, and freed if it never takes them', async () => {
  await fresh();
  await page.evaluate((t) => __studio.loadClipFile('walk.bvh', t), walkText);
  const held = await page.evaluate(async () => {
    const engine = await (await import('./studio/core/engine-client.mjs')).loadEngine();
    const { contactsOf, findPlantsAhead } = await import('./studio/stage/contacts.mjs');
    const clip = __studio.clips.find((c) => c.name === 'walk');
    const { take: frames } = engine.openBVH('ahead.bvh', clip.data.text());
    const found = findPlantsAhead(clip, frames);
    // The take as it would be with those frames: its plants are the ones found ahead.
    const withFrames = { ...clip, data: frames };
    const handle = contactsOf(withFrames);
    // Every call frees the plants of frames that no take has, except those awaited.
    contactsOf(clip);
    const keptWhileWaiting = !handle.isDeleted() && contactsOf(withFrames) === handle;
    found();
    contactsOf(clip);
    const freedAfter = handle.isDeleted();
    frames.delete();
    return { keptWhileWaiting, freedAfter };
  });
  assert.deepEqual(held, { keptWhileWaiting: true, freedAfter: true });
});

test('a take without feet loads with fix feet off, the error in its log and no recipe base', async () => {
  await fresh();
  assert.equal(await page.evaluate((t) => __studio.loadClipFile('stick.bvh', t), NO_FEET), 'stick');
  const got = await recipeState('stick');
  assert.deepEqual(got.recipe, { ...DEFAULT_RECIPE, fixFeet: false });
  assert.equal(got.base, null);
  assert.equal(got.contacts, null);
  assert.deepEqual(got.log, { fixFeet: { kind: 'error', text: 'No feet found or invalid clip timing' } });
  assert.equal(got.text, (await inlineRecipe('stick.bvh', NO_FEET)).text);
});

test('files dropped together load in drop order, each with its own recipe result', async () => {
  await fresh();
  const steps = testData(RAW_STEPS).toString('utf8');
  // The first goes to the worker, the small ones are computed inline while it runs.
  const long = await longTake();
  const before = await page.evaluate(() => __studio.clips.length);
  await dropFiles(page, [
    { name: 'long2.bvh', text: long },
    { name: 'steps.bvh', text: steps },
    { name: 'stick2.bvh', text: NO_FEET },
    { name: 'walk2.bvh', text: walkText },
  ]);
  await page.waitForFunction((n) => __studio.clips.length === n + 4, before);
  const names = await page.evaluate(() => __studio.clips.map((c) => c.name));
  assert.deepEqual(names.slice(before), ['long2', 'steps', 'stick2', 'walk2']);
  const cases = [
    ['long2', 'long2.bvh', long],
    ['steps', 'steps.bvh', steps],
    ['stick2', 'stick2.bvh', NO_FEET],
    ['walk2', 'walk2.bvh', walkText],
  ];
  for (const [name, file, text] of cases) {
    const expected = await inlineRecipe(file, text);
    const got = await recipeState(name);
    assert.equal(got.text, expected.text, name);
    assert.deepEqual(got.contacts, expected.contacts, name);
    assert.equal(got.log.fixFeet.text, expected.reports.fixFeet.text, name);
    assert.equal(got.recipe.fixFeet, !expected.reports.fixFeet.failed, name);
  }
});

test('a restart restores the computed takes as they were, without computing the recipe again', async () => {
  // A walk, a long take computed on the worker and a take without feet.
  await fresh();
  const takes = [['walk.bvh', walkText], ['long.bvh', await longTake()], ['stick.bvh', NO_FEET]];
  for (const [name, text] of takes) await page.evaluate(([n, t]) => __studio.loadClipFile(n, t), [name, text]);
  const names = await page.evaluate(() => __studio.clips.map((c) => c.name));
  assert.deepEqual(names, ['walk', 'long', 'stick']);
  const saved = [];
  for (const name of names) saved.push(await recipeState(name));
  await page.evaluate(async () => (await import('./studio/takes/session.mjs')).flushSession());
  ({ page } = await restartStudio(context, page, session.base));
  await page.evaluate(() => __studio._restored);
  assert.deepEqual(await page.evaluate(() => __studio.clips.map((c) => c.name)), names);
  for (const [i, name] of names.entries()) assert.deepEqual(await recipeState(name), saved[i], name);
  // Nothing was computed: the recipe worker was never started.
  assert.equal(await workerStarted(), false);
});

test('a take whose recipe is still running at Clear all is not added after it', async () => {
  // A fresh page has not started the worker yet: holding its script holds the answer until the
  // list is cleared. A walk is in the list already, for Clear all to be offered.
  await fresh();
  await page.evaluate((t) => __studio.loadClipFile('walk.bvh', t), walkText);
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/studio/clean/recipe-worker.mjs', async (route) => {
    await held;
    await route.continue();
  });
  await recordNotices(page);
  const late = await longTake();
  const loading = page.evaluate((t) => __studio.loadClipFile('late.bvh', t), late);
  await page.waitForFunction(() => window.__notices.includes('Fixing feet: late.bvh…'));
  await page.evaluate(() => __studio.setPage('library'));
  await page.click('#takes-clear-all');
  await page.fill('#confirm-field', 'DELETE');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => window.__notices.includes('Cleared session'));
  release();
  assert.equal(await loading, null);
  assert.deepEqual(await page.evaluate(async () => {
    const { liveHandles } = await import('./studio/takes/take-store.mjs');
    return [__studio.clips.length, liveHandles()];
  }), [0, 0]);
});

test('a long take whose recipe worker fails to start is computed in the page, to the same frames', async () => {
  await fresh();
  await page.route('**/studio/clean/recipe-worker.mjs', (route) => route.fulfill({
    contentType: 'text/javascript', body: 'throw new Error("no worker here");',
  }));
  const text = await longTake();
  // As a dropped file's bytes, which the page must still have when the worker fails.
  const loaded = await page.evaluate((t) => __studio.loadClipFile('long.bvh', new TextEncoder().encode(t)), text);
  assert.equal(loaded, 'long');
  const got = await page.evaluate(() => ({ text: __studio.clips[0].data.text(), log: __studio.clips[0].cleanLog }));
  const expected = await inlineRecipe('long.bvh', text);
  assert.equal(got.text, expected.text);
  assert.deepEqual(got.log, { fixFeet: { kind: 'changed', text: expected.reports.fixFeet.text } });
});

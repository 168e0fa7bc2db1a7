// Work survives a restart: takes edited on the timeline come back as they were left, with a
// fresh history and the whole take as the range; after Clear all nothing comes back.
// A restart is a fresh page on the same origin in the same browser context.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { recordNotices, restartStudio, studioForFile, waitForNotice } from '../support/browser.mjs';
import { bvhText, testData } from '../support/fixtures.mjs';

const session = studioForFile();

const load = (page, name, frames) => page.evaluate(
  ([n, t]) => __studio.loadClipFile(n, t), [name, bvhText({ declared: frames })],
);
const flush = (page) => page.evaluate(async () => (await import('./studio/takes/session.mjs')).flushSession());

const restart = async (context, page) => (await restartStudio(context, page, session.base)).page;

const shown = (page) => page.evaluate(() => ({
  takes: __studio.clips.map((c) => [c.name, c.data.numFrames, c.star]),
  active: __studio.activeIdx,
  playing: __studio.playing,
  range: [document.getElementById('trim-in').value, document.getElementById('trim-out').value],
  hint: document.getElementById('drop-hint').hidden,
}));

test('takes split and starred come back after a restart, the first selected, paused, whole and without history', async () => {
  const { page, context } = await session.open();
  await load(page, 'walk.bvh', 40);
  await load(page, 'jump.bvh', 24);
  await page.evaluate(() => { __studio.selectClip(0); __studio.setPlaying(false); __studio.frame = 15; });
  await page.click('#split-btn');
  await page.waitForFunction(() => __studio.clips.length === 3);
  // A change the session keeps, told as the star buttons tell it: the save does not depend on
  // the split's save still waiting.
  await page.evaluate(async () => {
    __studio.clips[2].star = true;
    const { EVENTS, emit } = await import('./studio/core/events.mjs');
    emit(EVENTS.takesChanged);
  });
  await page.fill('#trim-in', '5');
  const before = (await shown(page)).takes;
  await flush(page);

  const next = await restart(context, page);
  await next.waitForFunction(() => __studio.clips.length === 3);
  assert.equal(await next.textContent('#notice'), '3 clips restored from last session');
  assert.deepEqual(await shown(next), {
    takes: before, active: 0, playing: false, range: ['0', String(before[0][1] - 1)], hint: true,
  });
  await recordNotices(next);
  await next.evaluate(() => __studio.doUndo());
  await waitForNotice(next, 'Nothing to undo');
  await context.close();
});

test('after Clear all a restart brings nothing back and shows the drop hint', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  await load(page, 'walk.bvh', 30);
  await load(page, 'jump.bvh', 30);
  await flush(page);
  // A save still pending when Clear all runs must not write the takes back.
  await page.click('.take-star >> nth=0');
  await page.evaluate(() => __studio.setPage('library'));
  await page.click('#takes-clear-all');
  await page.fill('#confirm-field', 'DELETE');
  await page.click('#confirm-ok');
  await waitForNotice(page, 'Cleared session');
  // The pending save runs now rather than at its time: it must not bring the takes back.
  await flush(page);

  const next = await restart(context, page);
  await next.evaluate(() => __studio._restored);
  const after = await shown(next);
  assert.deepEqual([after.takes, after.hint], [[], false]);
  await context.close();
});

// Everything the clean panel keeps of a take, and what the panel shows of it.
const cleanShown = (page) => page.evaluate(() => {
  const clip = __studio.clips[__studio.activeIdx];
  return {
    text: clip.data.text(),
    base: clip.recipeBase?.text() ?? null,
    recipe: clip.recipe,
    post: clip.recipePost,
    log: clip.cleanLog,
    contacts: clip.contacts,
    edits: clip.contactEdits,
    isLoop: clip.isLoop,
    lines: [...document.querySelectorAll('[data-result]')].map((el) => (el.hidden ? '' : el.textContent)),
    blocks: [...document.querySelectorAll('#tl-contacts .tl-contact')]
      .map((el) => `${el.dataset.side}${el.dataset.a}-${el.dataset.b}${el.classList.contains('removed') ? 'x' : ''}`),
  };
});

test('a cleaned, looped, sped-up walk with two plant edits comes back as it was, its recipe not run again', async () => {
  const { page, context } = await session.open();
  const walk = testData('dme_cmu_skeleton_walk_120fps.bvh').toString('utf8');
  await page.evaluate((t) => __studio.loadClipFile('walk.bvh', t), walk);
  await page.evaluate(async () => {
    await __studio.setRecipe({ smooth: true, smoothStrength: 40 });
    await __studio.runAdjust('makeLoop');
    await __studio.doRetime(2);
  });
  const plants = await page.evaluate(() => [...document.querySelectorAll('#tl-contacts .tl-contact')]
    .map((el) => [el.dataset.side, Number(el.dataset.a), Number(el.dataset.b)]));
  const [side, a, b] = plants.find(([s]) => s === 'R');
  await page.evaluate(async ([s, x, y]) => {
    await __studio.editContacts(s, x, y, false);
    await __studio.editContacts('L', 2, 30, true);
  }, [side, a, b]);
  const before = await cleanShown(page);
  assert.deepEqual(before.recipe, { fixFeet: true, smooth: true, smoothStrength: 40 });
  assert.deepEqual(before.post.map((p) => p.op), ['makeLoop', 'retime']);
  assert.deepEqual(before.edits, { L: [{ a: 2, b: 30, on: true }], R: [{ a, b, on: false }] });
  assert.ok(before.blocks.includes(`R${a}-${b}x`));
  await flush(page);

  const next = await restart(context, page);
  await next.evaluate(() => __studio._restored);
  assert.deepEqual(await cleanShown(next), before);

  // The stored motion made the recipe base: a restart that ran the recipe again would show the
  // computed motion, not the stored one.
  await next.evaluate(async () => {
    const { studioDB } = await import('./studio/takes/session.mjs');
    const store = (await studioDB()).transaction('clips', 'readwrite').objectStore('clips');
    store.get(0).onsuccess = (e) => store.put({ ...e.target.result, text: e.target.result.recipeBaseText }, 0);
    await new Promise((resolve) => { store.transaction.oncomplete = resolve; });
  });
  const third = await restart(context, next);
  await third.evaluate(() => __studio._restored);
  const shownAgain = await cleanShown(third);
  assert.equal(shownAgain.text, before.base);
  assert.deepEqual(shownAgain.recipe, before.recipe);
  await context.close();
});

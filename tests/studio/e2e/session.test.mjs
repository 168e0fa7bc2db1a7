// The session store across restarts: what a save writes and when, what a restart puts back,
// clearing it, the settings read at start, and the save that must not wait when the page goes.
// A restart is a fresh page on the same origin in the same browser context.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { restartStudio, studioForFile } from '../support/browser.mjs';
import { bvhText, repeatedRows, testData } from '../support/fixtures.mjs';

const session = studioForFile();

const WALK = bvhText({ declared: 30 });
const RUN = bvhText({ declared: 45, frameTime: '0.0416667' });
const JUMP = bvhText({ declared: 12 });

const load = (page, name, text) => page.evaluate(([n, t]) => __studio.loadClipFile(n, t), [name, text]);
const chip = (page) => page.textContent('#save-chip');

// Writes the pending save now and resolves with its outcome.
const flush = (page) => page.evaluate(async () => (await import('./studio/takes/session.mjs')).flushSession());

// The records of the session store, read past the studio: [key, record] in key order, a stored
// Blob as { blob: its text }.
function storedRecords(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('takeforge-studio', 1);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const store = open.result.transaction('clips').objectStore('clips');
      const keys = store.getAllKeys();
      const values = store.getAll();
      values.onsuccess = async () => {
        open.result.close();
        const plain = async (value) => (value instanceof Blob ? { blob: await value.text() } : value);
        const records = await Promise.all(values.result.map(async (record) => Object.fromEntries(
          await Promise.all(Object.entries(record).map(async ([key, value]) => [key, await plain(value)])),
        )));
        resolve(keys.result.map((key, i) => [key, records[i]]));
      };
    };
  }));
}

// Replaces the session store's records, as an earlier run would have left them.
function storeRecords(page, records) {
  return page.evaluate((list) => new Promise((resolve, reject) => {
    const open = indexedDB.open('takeforge-studio', 1);
    open.onupgradeneeded = () => open.result.createObjectStore('clips');
    open.onsuccess = () => {
      const tx = open.result.transaction('clips', 'readwrite');
      tx.objectStore('clips').clear();
      list.forEach((record, key) => tx.objectStore('clips').put(record, key));
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  }), records);
}

const restart = (context, page) => restartStudio(context, page, session.base);

// Waits for the restore, which puts every take back at once.
const restored = (page) => page.waitForFunction(() => __studio.clips.length > 0);

// Counts the write transactions on the session store and their outcomes.
const COUNT_WRITES = () => {
  window.__writes = [];
  const transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function counted(names, mode, ...rest) {
    const tx = transaction.call(this, names, mode, ...rest);
    if (mode === 'readwrite' && [].concat(names).includes('clips')) {
      window.__writes.push(new Promise((resolve) => {
        tx.addEventListener('complete', () => resolve(true));
        tx.addEventListener('abort', () => resolve(false));
      }));
    }
    return tx;
  };
};
const writesDone = (page) => page.evaluate(() => Promise.all(window.__writes));

test('a burst of edits writes once, 700 ms after the last, and the chip follows', async () => {
  const { page, errors, context } = await session.open({
    clock: true,
    beforeLoad: (p) => p.addInitScript(COUNT_WRITES),
  });
  assert.equal(await chip(page), 'Session saved');
  assert.ok(await page.locator('#save-chip').isVisible());
  await load(page, 'walk.bvh', WALK);
  assert.equal(await chip(page), 'Saving…');
  await page.clock.runFor(800);
  assert.deepEqual(await writesDone(page), [true]);
  assert.equal(await chip(page), 'Session saved');

  const star = page.locator('#rail-list .take-star');
  for (let i = 0; i < 3; i += 1) {
    if (i) await page.clock.runFor(300);
    await star.click();
  }
  await page.clock.runFor(699);
  assert.equal((await writesDone(page)).length, 1, 'nothing written before the delay has passed');
  assert.equal(await chip(page), 'Saving…');
  await page.clock.runFor(2);
  assert.deepEqual(await writesDone(page), [true, true]);
  assert.equal(await chip(page), 'Session saved');
  const records = await storedRecords(page);
  assert.deepEqual(records.map(([key, r]) => [key, r.name, r.star]), [[0, 'walk', true]]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a save replaces the stored session: removing the middle take leaves keys 0 and 1', async () => {
  const { page, context } = await session.open();
  for (const [name, text] of [['walk.bvh', WALK], ['run.bvh', RUN], ['jump.bvh', JUMP]]) {
    await load(page, name, text);
  }
  assert.equal(await flush(page), true);
  assert.deepEqual((await storedRecords(page)).map(([key, r]) => [key, r.name]),
    [[0, 'walk'], [1, 'run'], [2, 'jump']]);

  await page.evaluate(async () => {
    const { state } = await import('./studio/core/state.mjs');
    const { EVENTS, emit } = await import('./studio/core/events.mjs');
    state.clips.splice(1, 1);
    state.activeIdx = 1;
    emit(EVENTS.takesChanged);
  });
  assert.equal(await flush(page), true);
  const records = await storedRecords(page);
  assert.deepEqual(records.map(([key, r]) => [key, r.name, r.fileName]),
    [[0, 'walk', 'walk.bvh'], [1, 'jump', 'jump.bvh']]);
  assert.deepEqual(records[1][1].text, { blob: JUMP }, 'the stored text is the take\'s complete BVH text');
  await context.close();
});

test('a restart puts every take back with its state, the first selected and paused', async () => {
  const { page, context } = await session.open();
  await load(page, 'walk.bvh', WALK);
  await load(page, 'run.bvh', RUN);
  await load(page, 'Jump.BVH', JUMP);
  const RUN_BASE = bvhText({ declared: 50 });
  const before = await page.evaluate(async (baseText) => {
    const { state } = await import('./studio/core/state.mjs');
    const { EVENTS, emit } = await import('./studio/core/events.mjs');
    const { loadEngine } = await import('./studio/core/engine-client.mjs');
    const engine = await loadEngine();
    const [walk, run, jump] = state.clips;
    // A take with every stored field set, one whose recipe base differs from its frames, and
    // one without a recipe base that shares the first one's name.
    Object.assign(walk, {
      star: true,
      isLoop: true,
      pair: 'pairk3x9abcd',
      pairPerson: 1,
      faceKeys: [{ frame: 4, weights: { smile: 0.5 } }],
      actions: [{ id: 'r1', a: 2, b: 9, label: 'Walk', note: '', origin: 'human' }],
      contacts: { L: [[0, 10]], R: [[5, 20]] },
      recipe: { fixFeet: true, smooth: true, smoothStrength: 40 },
      recipePost: [{ op: 'retime', k: 2 }],
      cleanLog: { smooth: { kind: 'changed', text: 'Smoothed.' } },
      contactEdits: { L: [{ a: 1, b: 4, on: true }], R: [] },
      contactEditsVer: 3,
      jointMap: { Hips: 0, Spine: 1 },
    });
    // Loaded takes without feet keep no recipe base; this one is given its frames as its base.
    const { setTakeHandles } = await import('./studio/takes/take-store.mjs');
    setTakeHandles(walk, { recipeBase: walk.data });
    run.recipeBase = engine.openBVH('run.bvh', baseText).take;
    jump.name = 'walk';
    jump.recipeBase = null;
    emit(EVENTS.takesChanged);
    return state.clips.map((c) => c.data.text());
  }, RUN_BASE);
  assert.equal(await flush(page), true);

  const { page: next, errors } = await restart(context, page);
  await restored(next);
  const after = await next.evaluate(async () => {
    const { state } = await import('./studio/core/state.mjs');
    const clips = state.clips.map((c) => {
      const own = Object.fromEntries(Object.entries(c).filter(([k]) => !k.startsWith('_') && k !== 'data' && k !== 'recipeBase'));
      return {
        ...own,
        text: c.data.text(),
        base: c.recipeBase === null ? null : c.recipeBase === c.data ? 'data' : c.recipeBase.text(),
      };
    });
    return {
      clips,
      activeIdx: __studio.activeIdx,
      playing: __studio.playing,
      frame: __studio.frame,
      timelineMax: document.getElementById('timeline').max,
      dropHint: document.getElementById('drop-hint').hidden,
      notice: document.getElementById('notice').textContent,
      selected: [...document.querySelectorAll('#rail-list .take-card')].map((c) => c.classList.contains('selected')),
      page: document.documentElement.dataset.page,
      chip: document.getElementById('save-chip').textContent,
    };
  });
  assert.equal(after.clips.length, 3);
  const [walk, run, jump] = after.clips;
  assert.deepEqual(walk, {
    name: 'walk',
    fileName: 'walk.bvh',
    faceKeys: [{ frame: 4, weights: { smile: 0.5 } }],
    star: true,
    isLoop: true,
    contacts: { L: [[0, 10]], R: [[5, 20]] },
    actions: [{ id: 'r1', a: 2, b: 9, label: 'Walk', note: '', origin: 'human' }],
    pair: 'pairk3x9abcd',
    pairPerson: 1,
    recipe: { fixFeet: true, smooth: true, smoothStrength: 40 },
    recipePost: [{ op: 'retime', k: 2 }],
    cleanLog: { smooth: { kind: 'changed', text: 'Smoothed.' } },
    contactEdits: { L: [{ a: 1, b: 4, on: true }], R: [] },
    contactEditsVer: 0,
    jointMap: { Hips: 0, Spine: 1 },
    text: before[0],
    base: 'data',
  });
  assert.deepEqual([run.name, run.star, run.isLoop, run.pair, run.pairPerson, run.text, run.base],
    ['run', false, false, null, 0, before[1], RUN_BASE]);
  assert.deepEqual([jump.name, jump.fileName, jump.text, jump.base], ['walk', 'Jump.BVH', before[2], null],
    'two takes of one name both come back, in list order');
  assert.deepEqual({ ...after, clips: undefined }, {
    clips: undefined,
    activeIdx: 0,
    playing: false,
    frame: 0,
    timelineMax: '29',
    dropHint: true,
    notice: '3 clips restored from last session',
    selected: [true, false, false],
    page: 'edit',
    chip: 'Session saved',
  });
  assert.deepEqual(errors, []);
  await next.close();
  await context.close();
});

test('records that no longer open are left out of the restore without a message', async () => {
  const { page, context } = await session.open();
  const good = {
    name: 'kept', fileName: 'kept.bvh', text: WALK, faceKeys: [], star: false, isLoop: false,
    contacts: null, actions: null, pair: null, pairPerson: 0, recipe: null, recipePost: null,
    cleanLog: null, contactEdits: null, recipeBaseText: WALK,
  };
  await storeRecords(page, [
    { ...good, name: 'broken text', text: 'HIERARCHY\nnot a take' },
    good,
    { ...good, name: 'broken base', recipeBaseText: 'MOTION' },
    // An older record without the fields added later.
    { name: 'old', fileName: 'old.bvh', text: RUN },
  ]);
  const { page: next, errors } = await restart(context, page);
  await restored(next);
  const shown = await next.evaluate(async () => {
    const { state } = await import('./studio/core/state.mjs');
    return {
      clips: state.clips.map((c) => [c.name, c.recipeBase === c.data, c.faceKeys, c.pair, c.pairPerson, c.recipe]),
      notice: document.getElementById('notice').textContent,
    };
  });
  assert.deepEqual(shown, {
    clips: [['kept', true, [], null, 0, null], ['old', false, [], null, 0, null]],
    notice: '2 clips restored from last session',
  });
  assert.deepEqual(errors, []);

  await storeRecords(next, [good]);
  const again = await restart(context, next);
  await restored(again.page);
  assert.equal(await again.page.textContent('#notice'), '1 clip restored from last session');
  await context.close();
});

test('takes loaded while the store answers stay selected after the restored ones, and are saved', async () => {
  const { page, context } = await session.open();
  await load(page, 'old.bvh', WALK);
  assert.equal(await flush(page), true);
  const { page: next } = await restart(context, page);
  await restored(next);
  // The stored session as the restore reads it, with a take the user opened in the meantime.
  await next.evaluate(async () => {
    const { state } = await import('./studio/core/state.mjs');
    state.clips.splice(0).forEach((c) => c.data.delete());
    state.activeIdx = -1;
  });
  assert.equal(await next.evaluate(async (run) => {
    const { cancelSessionSave, restoreSession } = await import('./studio/takes/session.mjs');
    await __studio.loadClipFile('new.bvh', run);
    // The store answers before the load's save is written: cancelled in the same task as the
    // load ends, so that no round trip can outlast the save's delay.
    cancelSessionSave();
    return restoreSession();
  }, RUN), true);
  assert.deepEqual(await next.evaluate(() => [__studio.clips.map((c) => c.name), __studio.activeIdx]),
    [['old', 'new'], 1]);
  assert.equal(await flush(next), true);
  assert.deepEqual((await storedRecords(next)).map(([key, r]) => [key, r.name]), [[0, 'old'], [1, 'new']]);
  await context.close();
});

test('after the store is cleared a restart restores nothing and shows the drop hint', async () => {
  const { page, context } = await session.open({ beforeLoad: (p) => p.addInitScript(COUNT_WRITES) });
  await load(page, 'walk.bvh', WALK);
  assert.equal(await flush(page), true);
  const cleared = await page.evaluate(async () => {
    const { cancelSessionSave, clearSessionDB } = await import('./studio/takes/session.mjs');
    // A save requested just before the clear must not write the take back.
    document.querySelector('#rail-list .take-star').click();
    cancelSessionSave();
    return clearSessionDB();
  });
  assert.equal(cleared, true);
  // A save still pending would write now.
  await flush(page);
  assert.deepEqual(await writesDone(page), [true, true], 'one save and the clear');
  assert.deepEqual(await storedRecords(page), []);
  assert.equal(await chip(page), 'Session saved');

  const { page: next, errors } = await restart(context, page);
  await next.evaluate(() => __studio._restored);
  assert.deepEqual(await next.evaluate(() => ({
    clips: __studio.clips.length,
    dropHint: document.getElementById('drop-hint').hidden,
    notice: document.getElementById('notice').hidden,
  })), { clips: 0, dropHint: false, notice: true });
  assert.deepEqual(errors, []);
  await context.close();
});

test('without a session database the studio still runs and saves stop quietly', async () => {
  const { page, errors, context } = await session.open({
    beforeLoad: (p) => p.addInitScript(() => {
      IDBFactory.prototype.open = () => { throw new DOMException('denied', 'SecurityError'); };
    }),
  });
  await load(page, 'walk.bvh', WALK);
  assert.equal(await flush(page), false);
  assert.equal(await chip(page), 'Saving…');
  assert.equal(await page.evaluate(async () => (await import('./studio/takes/session.mjs')).clearSessionDB()), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a change made just before the page is hidden or closed is written at once', async () => {
  // The clock stands still: only the page going can start the write.
  const { page, errors, context } = await session.open({ clock: true });
  await load(page, 'walk.bvh', WALK);
  await page.clock.runFor(800);
  await page.waitForFunction(() => document.getElementById('save-chip').textContent === 'Session saved');
  const cases = [
    ['hidden', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
      delete document.visibilityState;
    }, true],
    ['closed', () => window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false })), false],
  ];
  for (const [what, goes, star] of cases) {
    await page.locator('#rail-list .take-star').click();
    assert.equal(await chip(page), 'Saving…', what);
    await page.evaluate(goes);
    await page.waitForFunction(() => document.getElementById('save-chip').textContent === 'Session saved');
    assert.deepEqual((await storedRecords(page)).map(([, r]) => r.star), [star], what);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('settings are read once at start, merged over their defaults', async () => {
  const { page, errors, context } = await session.open();
  const defaults = {
    floorMode: 'guard', guardStrength: 100, airCm: 20, footprints: true,
    strengths: { smooth: 30, raiseGuard: 10, makeLoop: 0.35 }, checked: {},
  };
  const cases = [
    ['nothing stored', null, null, defaults, 'clean'],
    ['a strength missing', JSON.stringify({ floorMode: 'off', airCm: 35, strengths: { smooth: 55, raiseGuard: 12 } }), 'retarget',
      { ...defaults, floorMode: 'off', airCm: 35, strengths: { smooth: 55, raiseGuard: 12, makeLoop: 0.35 } }, 'clean'],
    ['unknown fields kept', JSON.stringify({ footprints: false, extra: 1, strengths: 5 }), 'export',
      { ...defaults, footprints: false, extra: 1 }, 'export'],
    ['not JSON', '{"floorMode":', 'character', defaults, 'character'],
    ['not a record', '[1,2]', '', defaults, 'clean'],
    ['null', 'null', 'Clean', defaults, 'clean'],
  ];
  for (const [what, clean, tab, want, wantTab] of cases) {
    await page.evaluate(([c, t]) => {
      for (const [key, value] of [['takeforge.clean.v1', c], ['takeforge.sideTab', t]]) {
        if (value === null) localStorage.removeItem(key);
        else localStorage.setItem(key, value);
      }
    }, [clean, tab]);
    await page.reload();
    await page.waitForFunction(() => window.__studio !== undefined);
    const shown = await page.evaluate(async (take) => {
      const settings = await import('./studio/core/settings.mjs');
      const merged = structuredClone(settings.cleanState);
      settings.saveCleanState();
      // A take loaded now gets the smoothing strength of the settings read at start.
      await __studio._restored;
      await __studio.loadClipFile('smooth.bvh', take);
      return {
        merged,
        smooth: __studio.clips.at(-1).recipe.smoothStrength,
        written: JSON.parse(localStorage.getItem('takeforge.clean.v1')),
        tab: document.querySelector('[data-side-tab][aria-selected="true"]').dataset.sideTab,
      };
    }, WALK);
    assert.deepEqual(shown, { merged: want, smooth: want.strengths.smooth, written: want, tab: wantTab }, what);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('a settings store that refuses every access leaves the studio on its defaults', async () => {
  const { page, errors, context } = await session.open({
    beforeLoad: (p) => p.addInitScript(() => {
      for (const name of ['getItem', 'setItem']) {
        Storage.prototype[name] = () => { throw new DOMException('refused', 'SecurityError'); };
      }
    }),
  });
  await page.click('#side-fold');
  await page.evaluate(() => document.querySelector('[data-side-tab="export"]').click());
  const shown = await page.evaluate(async () => {
    const settings = await import('./studio/core/settings.mjs');
    settings.saveCleanState();
    return {
      strengths: settings.cleanState.strengths,
      tab: document.querySelector('[data-side-tab][aria-selected="true"]').dataset.sideTab,
      folded: document.getElementById('side-panel').classList.contains('folded'),
    };
  });
  assert.deepEqual(shown, { strengths: { smooth: 30, raiseGuard: 10, makeLoop: 0.35 }, tab: 'export', folded: false });
  assert.deepEqual(errors, []);
  await context.close();
});

test('real takes keep their exact text through a restart, joint names written in Latin-1 too', async () => {
  const { page, context } = await session.open();
  const walk = testData('dme_cmu_skeleton_walk_120fps.bvh').toString('utf8');
  await load(page, 'dme_cmu_skeleton_walk_120fps.bvh', walk);
  // Stored as the file's bytes: "Hüfte" with ü as the one byte FC, as a European exporter writes it.
  const latin1 = Buffer.from(testData('biovision_spec_example_2frames.bvh').toString('latin1')
    .replace('ROOT Hips', 'ROOT H\u00fcfte'), 'latin1');
  await page.evaluate((bytes) => __studio.loadClipFile('latin1.bvh', new Uint8Array(bytes)), [...latin1]);
  // Long enough to be read back in several steps, its rows across their ends.
  await load(page, 'long.bvh', repeatedRows(walk, 6000));
  const shown = (p) => p.evaluate(() => __studio.clips.map((c) => [
    c.data.text(), c.data.jointNames[0], c.recipeBase?.text() ?? null,
  ]));
  const saved = await shown(page);
  assert.equal(saved[1][1], 'H\u00fcfte');
  assert.equal(await flush(page), true);
  const { page: next } = await restart(context, page);
  await next.waitForFunction((count) => __studio.clips.length === count, saved.length);
  assert.deepEqual(await shown(next), saved);
  assert.equal(await next.evaluate(() => __studio.rig.nodeCount), 38);
  await context.close();
});

// Saves now, as a change would after its delay.
const save = (page) => page.evaluate(async () => {
  const { flushSession, persistSession } = await import('./studio/takes/session.mjs');
  persistSession();
  return flushSession();
});

// Counts the engine's writing of take texts, as a string or as bytes, from here on
// (window.__texts).
const countTexts = (page) => page.evaluate(async () => {
  const { Take } = await (await import('./studio/core/engine-client.mjs')).loadEngine();
  window.__texts = 0;
  for (const name of ['text', 'textBytes']) {
    const write = Take.prototype[name];
    Take.prototype[name] = function counted() {
      window.__texts += 1;
      return write.call(this);
    };
  }
});

// Each take's name, frames, and its motion's and recipe base's texts.
const takesShown = (page) => page.evaluate(() => __studio.clips.map((c) => [
  c.name, c.data.numFrames, c.data.text(), c.recipeBase && c.recipeBase.text(),
]));

test('a session stored as text by an earlier release restores, and comes back the same through later saves', async () => {
  const { page, context } = await session.open();
  const FOOT = testData('dme_footcontact_RAW_30fps.bvh').toString('utf8');
  await storeRecords(page, [
    { name: 'walk', fileName: 'walk.bvh', text: WALK, recipeBaseText: RUN, recipe: { fixFeet: true, smooth: false, smoothStrength: 30 } },
    { name: 'foot', fileName: 'foot.bvh', text: FOOT, recipeBaseText: null },
  ]);
  let current = await restart(context, page);
  await restored(current.page);
  const first = await takesShown(current.page);
  assert.deepEqual(first.map(([name, frames, , base]) => [name, frames, base === null]),
    [['walk', 30, false], ['foot', 48, true]]);

  // Saved as Blobs, then restored from them, then saved again from the restored Blobs.
  for (const round of ['saved from text', 'saved from Blobs']) {
    await countTexts(current.page);
    assert.equal(await save(current.page), true, round);
    assert.equal(await current.page.evaluate(() => window.__texts), 0, `${round}: the opened texts are stored`);
    const stored = await storedRecords(current.page);
    assert.deepEqual(stored.map(([, r]) => [typeof r.text.blob, r.recipeBaseText && typeof r.recipeBaseText.blob]),
      [['string', 'string'], ['string', null]], round);
    current = await restart(context, current.page);
    await restored(current.page);
    assert.deepEqual(await takesShown(current.page), first, round);
    assert.deepEqual(current.errors, [], round);
  }
  await context.close();
});

test('a save writes the text only of motion an edit made; the loaded and kept motion is stored as it came', async () => {
  const { page, errors, context } = await session.open();
  await load(page, 'walk.bvh', testData('dme_cmu_skeleton_walk_120fps.bvh').toString('utf8'));
  await load(page, 'run.bvh', RUN);
  assert.ok(await page.evaluate(() => __studio.clips[0].recipeBase !== null), 'the walk keeps a recipe base');
  const saved = await takesShown(page);
  await countTexts(page);
  const textsWritten = async () => {
    assert.equal(await save(page), true);
    return page.evaluate(() => { const n = window.__texts; window.__texts = 0; return n; });
  };
  const written = [['after loading', await textsWritten()]];
  await page.locator('#rail-list .take-star').first().click();
  written.push(['after starring', await textsWritten()]);
  await page.evaluate(() => { __studio.selectClip(0); __studio.setPlaying(false); __studio.frame = 20; });
  await page.click('#split-btn');
  await page.waitForFunction(() => __studio.clips.length === 3);
  written.push(['after a split', await textsWritten()]);
  await page.locator('#rail-list .take-star').last().click();
  written.push(['after starring again', await textsWritten()]);
  await page.evaluate(async () => (await import('./studio/edit/undo.mjs')).doUndo());
  await page.waitForFunction(() => __studio.clips.length === 2);
  written.push(['after undoing the split', await textsWritten()]);
  assert.deepEqual(written, [
    ['after loading', 0], ['after starring', 0], ['after a split', 2], ['after starring again', 0], ['after undoing the split', 0],
  ]);

  const { page: next } = await restart(context, page);
  await restored(next);
  assert.deepEqual(await takesShown(next), saved);
  assert.deepEqual(errors, []);
  await context.close();
});

// The take list: loading takes as records, their cards in the rail and the Clips grid,
// selecting, starring, opening served files, and the empty stage.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dropFiles, recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';
import { bvhText, testData } from '../support/fixtures.mjs';

const session = studioForFile();

// 90 frames at 1/30 s: 3 seconds.
const THREE_SECONDS = bvhText({ declared: 90 });

const load = (page, name, text) => page.evaluate(([n, t]) => __studio.loadClipFile(n, t), [name, text]);
const loadData = (page, file) => load(page, file, testData(file).toString('utf8'));

// What the rail, the grid and the status lines show.
function shownList(page) {
  return page.evaluate(() => {
    const cards = (id) => [...document.getElementById(id).querySelectorAll('.take-card')].map((card) => ({
      name: card.querySelector('.take-name').textContent,
      stats: card.querySelector('.take-stats').textContent,
      star: card.querySelector('.take-star').getAttribute('aria-pressed'),
      selected: card.classList.contains('selected'),
    }));
    const text = (id) => document.getElementById(id).textContent;
    return {
      rail: cards('rail-list'),
      grid: cards('library-grid'),
      count: text('library-count'),
      empty: document.getElementById('library-empty').hidden,
      info: [...document.getElementById('rail-info').childNodes].map((n) => `${n.nodeName}:${n.textContent}`),
      chip: [...document.getElementById('clip-chip').childNodes].map((n) => `${n.nodeName}:${n.textContent}`),
      loopBadge: document.getElementById('loop-badge').hidden,
    };
  });
}

test('takes load with unique names and show as cards with their length', async () => {
  const { page, errors, context } = await session.open();
  assert.equal(await load(page, 'walk.bvh', THREE_SECONDS), 'walk');
  assert.equal((await shownList(page)).count, '1 take');
  for (const [file, want] of [['walk.bvh', 'walk (2)'], ['walk.bvh', 'walk (3)'], ['RUN.BVH', 'RUN']]) {
    assert.equal(await load(page, file, THREE_SECONDS), want, file);
  }
  const card = (name, selected) => ({ name, stats: '3.0s · 90f', star: 'false', selected });
  const cards = [card('walk', false), card('walk (2)', false), card('walk (3)', false), card('RUN', true)];
  assert.deepEqual(await shownList(page), {
    rail: cards,
    grid: cards,
    count: '4 takes',
    empty: true,
    info: ['STRONG:RUN', 'BR:', '#text:90 frames @ 30 fps · 3.00s · 2 joints (2 mapped)'],
    chip: ['STRONG:RUN', '#text: · 3.0s'],
    loopBadge: true,
  });
  assert.deepEqual(await page.evaluate(() => [__studio.activeIdx, __studio.clips.map((c) => c.fileName)]),
    [3, ['walk.bvh', 'walk.bvh', 'walk.bvh', 'RUN.BVH']]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a loaded take carries every field of its record, readable by scripts', async () => {
  const { page, context } = await session.open();
  await loadData(page, 'biovision_spec_example_2frames.bvh');
  const record = await page.evaluate(() => {
    const clip = __studio.clips[0];
    const shown = ([key]) => !key.startsWith('_') && key !== 'data' && key !== 'recipeBase';
    const fields = Object.fromEntries(Object.entries(clip).filter(shown));
    const { numFrames, frameTime, channelCount, jointNames } = clip.data;
    return {
      fields,
      data: { numFrames, frameTime, channelCount, joints: jointNames.length, first: jointNames[0] },
      recipeBase: clip.recipeBase,
    };
  });
  assert.deepEqual(record, {
    fields: {
      name: 'biovision_spec_example_2frames',
      fileName: 'biovision_spec_example_2frames.bvh',
      faceKeys: [],
      star: false,
      isLoop: false,
      contacts: null,
      actions: null,
      pair: null,
      pairPerson: 0,
      // Two frames are too few to fix feet on: the default recipe turned it off.
      recipe: { fixFeet: false, smooth: false, smoothStrength: 30 },
      recipePost: [],
      cleanLog: { fixFeet: { kind: 'error', text: 'Clip too short to lock feet' } },
      contactEdits: { L: [], R: [] },
      contactEditsVer: 0,
      jointMap: null,
    },
    data: { numFrames: 2, frameTime: 0.033333, channelCount: 57, joints: 18, first: 'Hips' },
    recipeBase: null,
  });
  await context.close();
});

test('clicking a star lights it in both lists without selecting the take', async () => {
  const { page, context } = await session.open();
  await load(page, 'a.bvh', THREE_SECONDS);
  await load(page, 'b.bvh', THREE_SECONDS);
  const stars = async () => {
    const { rail, grid } = await shownList(page);
    return [rail.map((c) => c.star), grid.map((c) => c.star), await page.evaluate(() => __studio.activeIdx)];
  };
  await page.locator('#rail-list .take-card').first().locator('.take-star').click();
  assert.deepEqual(await stars(), [['true', 'false'], ['true', 'false'], 1]);
  assert.deepEqual(await page.evaluate(() => __studio.clips.map((c) => c.star)), [true, false]);

  await page.evaluate(() => __studio.setPage('library'));
  await page.locator('#library-grid .take-card').first().locator('.take-star').click();
  assert.deepEqual(await stars(), [['false', 'false'], ['false', 'false'], 1]);
  assert.equal(await page.evaluate(() => document.documentElement.dataset.page), 'library', 'the page stays');
  await context.close();
});

test('clicking a card selects its take, switches the skeleton and goes to Edit', async () => {
  const { page, context } = await session.open({ clock: true });
  await loadData(page, 'biovision_spec_example_2frames.bvh');
  await loadData(page, 'dme_cmu_skeleton_walk_120fps.bvh');
  const shown = () => page.evaluate(() => {
    const sticks = __studio.srcDisplay.getObjectByName('TakeforgeSourceSticks');
    return {
      active: __studio.activeIdx,
      segments: sticks.geometry.attributes.position.count / 2,
      nodes: __studio.rig.nodeCount,
      sticksInDisplay: __studio.srcDisplay.children.length,
      page: document.documentElement.dataset.page,
      playing: __studio.playing,
      frame: __studio.frame,
    };
  });
  // Every node but the root ends one stick.
  assert.deepEqual(await shown(), {
    active: 1, segments: 37, nodes: 38, sticksInDisplay: 1, page: 'edit', playing: true, frame: 0,
  });

  await page.evaluate(() => {
    window.__selections = 0;
    window.__mascotHook = { clip: () => { window.__selections += 1; } };
    window.__oldRig = __studio.rig;
    __studio.setPlaying(false);
    __studio.setPage('library');
  });
  await page.locator('#library-grid .take-card').first().click();
  assert.deepEqual(await shown(), {
    active: 0, segments: 22, nodes: 23, sticksInDisplay: 1, page: 'edit', playing: true, frame: 0,
  });
  assert.equal(await page.evaluate(() => window.__oldRig.isDeleted()), true, 'the replaced rig is freed');
  assert.equal(await page.evaluate(() => window.__selections), 1, 'the mascot hears of the selection');
  const { rail, info, chip } = await shownList(page);
  assert.deepEqual(rail.map((c) => c.selected), [true, false]);
  assert.deepEqual(info, ['STRONG:biovision_spec_example_2frames', 'BR:',
    '#text:2 frames @ 30 fps · 0.07s · 18 joints (18 mapped)']);
  assert.deepEqual(chip, ['STRONG:biovision_spec_example_2frames', '#text: · 0.1s']);
  await context.close();
});

test('selecting the playing take again starts it over from frame 0', async () => {
  const { page, context } = await session.open({ clock: true });
  await load(page, 'walk.bvh', THREE_SECONDS);
  await page.clock.runFor(1000);
  const playedTo = await page.evaluate(() => __studio.frame);
  assert.ok(playedTo >= 20, `played to frame ${playedTo}`);
  assert.match(await page.textContent('#time-label'), new RegExp(`^f ${playedTo} · \\d\\.\\d\\ds / 3\\.00s$`));

  await page.locator('#rail-list .take-card').click();
  assert.deepEqual(await page.evaluate(() => [__studio.frame, __studio.playing]), [0, true]);
  await page.evaluate(() => { __studio.setPlaying(false); __studio.frame = 45; });
  await page.clock.runFor(100);
  assert.equal(await page.textContent('#time-label'), 'f 45 · 1.50s / 3.00s');
  await context.close();
});

test('openPath opens a served take and names what it cannot open', async () => {
  const { page, context } = await session.open();
  await page.route('**/served/**', (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.endsWith('/missing.bvh')) return route.fulfill({ status: 404, body: 'no' });
    return route.fulfill({ status: 200, body: testData('biovision_spec_example_2frames.bvh') });
  });
  const cases = [
    ['served/take.bvh', 'Jump.BVH', { ok: 'Jump' }],
    ['served/missing.bvh', 'missing.bvh', { error: 'cannot read served/missing.bvh' }],
    ['http://127.0.0.1:9/nothing.bvh', 'nothing.bvh', { error: 'cannot read http://127.0.0.1:9/nothing.bvh' }],
    ['served/hero.glb', 'hero.glb', { error: 'unsupported file type: hero.glb' }],
  ];
  for (const [url, name, want] of cases) {
    const got = await page.evaluate(([u, n]) => __studio.openPath(u, n).then(
      (ok) => ({ ok }),
      (err) => ({ error: err.message }),
    ), [url, name]);
    assert.deepEqual(got, want, url);
  }
  assert.deepEqual(await page.evaluate(() => __studio.clips.map((c) => c.name)), ['Jump']);
  await context.close();
});

test('joint names written in Latin-1 show as the same letters, dropped or served', async () => {
  const { page, context } = await session.open();
  // "Hüfte" and "Brustkorb_ü" as a European exporter writes them: ü is the one byte FC.
  const latin1 = Buffer.from(testData('biovision_spec_example_2frames.bvh').toString('latin1')
    .replace('ROOT Hips', 'ROOT H\u00fcfte').replace('JOINT Chest', 'JOINT Brustkorb_\u00fc'), 'latin1');
  assert.deepEqual([...latin1.subarray(latin1.indexOf('ROOT H'), latin1.indexOf('ROOT H') + 10)],
    [...Buffer.from('ROOT H'), 0xfc, ...Buffer.from('fte')]);
  await page.route('**/served/**', (route) => route.fulfill({ status: 200, body: latin1 }));
  await dropFiles(page, [{ name: 'dropped.bvh', bytes: latin1 }]);
  await page.waitForFunction(() => __studio.clips.length === 1);
  assert.equal(await page.evaluate(() => __studio.openPath('served/take.bvh', 'served.bvh')), 'served');
  const shown = await page.evaluate(() => __studio.clips.map((c) => ({
    name: c.name,
    joints: c.data.jointNames.slice(0, 2),
    root: c.data.text().split('\n').find((line) => line.startsWith('ROOT')),
  })));
  const names = { joints: ['H\u00fcfte', 'Brustkorb_\u00fc'], root: 'ROOT H\u00fcfte' };
  assert.deepEqual(shown, [{ name: 'dropped', ...names }, { name: 'served', ...names }]);
  await context.close();
});

test('the empty stage: no skeleton, no chip, the start texts', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  await page.evaluate(async () => {
    const { activeClip } = await import('./studio/takes/clips.mjs');
    window.__none = activeClip();
  });
  await waitForNotice(page, 'No clip loaded — open one on the Clips page');
  assert.equal(await page.evaluate(() => window.__none), null);

  await load(page, 'walk.bvh', THREE_SECONDS);
  const cleared = await page.evaluate(async () => {
    const { activeClip, clearStage } = await import('./studio/takes/clips.mjs');
    const selected = activeClip().name;
    clearStage();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return {
      selected,
      rig: __studio.rig,
      playing: __studio.playing,
      frame: __studio.frame,
      sourceShown: __studio.srcDisplay.visible,
      displayChildren: __studio.srcDisplay.children.length,
      chip: document.getElementById('clip-chip').textContent,
      info: document.getElementById('rail-info').textContent,
      time: document.getElementById('time-label').textContent,
      timelineMax: document.getElementById('timeline').max,
    };
  });
  assert.deepEqual(cleared, {
    selected: 'walk',
    rig: null,
    playing: false,
    frame: 0,
    sourceShown: false,
    displayChildren: 0,
    chip: '',
    info: 'Drop a .bvh anywhere to start.',
    time: '— / —',
    timelineMax: '0',
  });
  await context.close();
});

test('take names are shown as text, never as markup', async () => {
  const { page, context } = await session.open();
  const name = '<img src=x onerror="window.__pwned=1">';
  await load(page, `${name}.bvh`, THREE_SECONDS);
  await page.evaluate(() => __studio.setPage('library'));
  const shown = await page.evaluate(() => ({
    images: document.querySelectorAll('img').length,
    pwned: window.__pwned ?? 0,
    card: document.querySelector('#library-grid .take-name').textContent,
  }));
  assert.deepEqual(shown, { images: 0, pwned: 0, card: name });
  await context.close();
});

// The timeline panel and the edit operations: trim range and handles, scrubbing, ruler and
// strip, the range row, Split, Mirror, Remove, Undo with its limit, the keys I, O and Ctrl+Z,
// and bulk deletion on the Clips page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { notices, recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';
import { bvhText } from '../support/fixtures.mjs';

const session = studioForFile();

const load = (page, name, frames) => page.evaluate(
  ([n, t]) => __studio.loadClipFile(n, t), [name, bvhText({ declared: frames })],
);
const takes = (page) => page.evaluate(() => __studio.clips.map((c) => `${c.name}:${c.data.numFrames}`));
const active = (page) => page.evaluate(() => __studio.clips[__studio.activeIdx]?.name ?? null);
const pauseAt = (page, frame) => page.evaluate((f) => {
  __studio.setPlaying(false);
  __studio.frame = f;
}, frame);
const trim = (page) => page.evaluate(() => [
  document.getElementById('trim-in').value, document.getElementById('trim-out').value,
]);
const typeTrim = (page, inText, outText) => page.evaluate(([a, b]) => {
  for (const [id, text] of [['trim-in', a], ['trim-out', b]]) {
    const field = document.getElementById(id);
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
}, [inText, outText]);
const page_ = (page) => page.evaluate(() => document.documentElement.dataset.page);

// Where the trim shading and handles stand, in pixels from the zone's left edge.
const trimLayout = (page) => page.evaluate(() => {
  const left = (id) => document.getElementById(id).getBoundingClientRect().left;
  const zone = document.getElementById('tl-zone').getBoundingClientRect();
  const width = (id) => document.getElementById(id).getBoundingClientRect().width;
  return {
    zone: zone.width,
    shadeIn: width('tl-shade-in'),
    shadeOut: [left('tl-shade-out') - zone.left, width('tl-shade-out')],
    handles: [left('tl-handle-in') - zone.left, left('tl-handle-out') - zone.left],
    info: document.getElementById('trim-info').textContent,
  };
});

async function zoneBox(page) {
  return page.locator('#tl-zone').boundingBox();
}

// Pointer x over the zone for a frame of an F-frame take.
const xOf = (box, frame, F) => box.x + (frame / (F - 1)) * box.width;

test('IN and OUT shade the strip, place the handles and write the trim summary', async () => {
  const { page, errors, context } = await session.open();
  await load(page, 'walk.bvh', 101);
  assert.deepEqual(await trim(page), ['0', '100'], 'a selected take starts whole');
  let layout = await trimLayout(page);
  assert.equal(layout.info, 'full clip · 101 frames');
  assert.equal(layout.shadeIn, 0);
  assert.deepEqual(layout.handles, [-7, layout.zone - 7]);

  await typeTrim(page, '25', '75');
  layout = await trimLayout(page);
  const W = layout.zone;
  assert.equal(layout.info, 'trimmed 25–75 · 51 frames');
  assert.ok(Math.abs(layout.shadeIn - W / 4) < 0.01);
  assert.ok(Math.abs(layout.shadeOut[0] - (3 * W) / 4) < 0.01 && Math.abs(layout.shadeOut[1] - W / 4) < 0.01);
  assert.ok(Math.abs(layout.handles[0] - (W / 4 - 7)) < 0.01 && Math.abs(layout.handles[1] - ((3 * W) / 4 - 7)) < 0.01);

  // An emptied OUT field counts as frame 0 for the layout.
  await typeTrim(page, '25', '');
  assert.ok(Math.abs((await trimLayout(page)).handles[1] + 7) < 0.01);
  assert.deepEqual(errors, []);
  await context.close();
});

test('dragging a handle keeps the ends two frames apart; scrubbing pauses and moves the playhead', async () => {
  const { page, context } = await session.open();
  await load(page, 'walk.bvh', 101);
  await typeTrim(page, '20', '60');
  const box = await zoneBox(page);
  const y = box.y + box.height / 2;

  // The IN handle dragged far past OUT stops at OUT − 2.
  await page.mouse.move(xOf(box, 20, 101), y);
  await page.mouse.down();
  await page.mouse.move(xOf(box, 40, 101), y, { steps: 3 });
  assert.deepEqual(await trim(page), ['40', '60']);
  await page.mouse.move(xOf(box, 95, 101), y, { steps: 3 });
  assert.deepEqual(await trim(page), ['58', '60']);
  await page.mouse.up();
  assert.equal(await page.evaluate(() => __studio.playing), true, 'a handle drag does not scrub');

  // The OUT handle dragged to the very start stops at IN + 2.
  await page.mouse.move(xOf(box, 60, 101), y);
  await page.mouse.down();
  await page.mouse.move(box.x - 50, y, { steps: 3 });
  await page.mouse.up();
  assert.deepEqual(await trim(page), ['58', '60']);
  // Releasing ended the drag: moving on changes nothing.
  await page.mouse.move(xOf(box, 90, 101), y, { steps: 2 });
  assert.deepEqual(await trim(page), ['58', '60']);

  // Scrubbing: the press stops playback and every move follows the pointer, beyond the zone too.
  await page.mouse.move(xOf(box, 10, 101), y);
  await page.mouse.down();
  assert.deepEqual(await page.evaluate(() => [__studio.playing, __studio.frame]), [false, 10]);
  await page.mouse.move(xOf(box, 30, 101), y, { steps: 2 });
  assert.equal(await page.evaluate(() => __studio.frame), 30);
  await page.mouse.move(box.x + box.width + 80, y, { steps: 2 });
  assert.equal(await page.evaluate(() => __studio.frame), 100);
  await page.mouse.up();
  assert.deepEqual(await trim(page), ['58', '60'], 'scrubbing leaves the range');
  assert.equal(await page.evaluate(() => document.getElementById('timeline').value), '100');
  await context.close();
});

test('the ruler reads six times across the take and the strip draws poses in cells', async () => {
  const { page, context } = await session.open();
  const ruler = () => page.evaluate(() => [...document.querySelectorAll('#tl-ruler span')].map((s) => s.textContent));
  assert.deepEqual(await ruler(), []);
  // 90 frames at 1/30 s: 3 seconds.
  await load(page, 'walk.bvh', 90);
  assert.deepEqual(await ruler(), ['0.0s', '0.6s', '1.2s', '1.8s', '2.4s', '3.0s']);
  const strip = () => page.evaluate(() => {
    const canvas = document.getElementById('tl-strip');
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let green = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i + 1] > 100 && data[i + 1] > data[i]) green += 1;
    return { width: canvas.width, shown: canvas.clientWidth * devicePixelRatio, green };
  });
  const drawn = await strip();
  assert.equal(drawn.width, drawn.shown);
  assert.ok(drawn.green > 0, 'poses drawn in the accent colour');

  await page.evaluate(() => document.getElementById('remove-btn').click());
  assert.deepEqual(await ruler(), [], 'no take, no ruler');
  await page.evaluate(() => __studio.setPage('edit'));
  assert.equal((await strip()).green, 0, 'the strip is empty without a take');
  await context.close();
});

test('the playhead follows the shown frame on every pass of the display loop', async () => {
  const { page, context } = await session.open({ clock: true });
  await load(page, 'walk.bvh', 101);
  await page.evaluate(() => __studio.setPlaying(false));
  for (const frame of [0, 50, 100]) {
    await pauseAt(page, frame);
    await page.clock.runFor(50);
    const [x, width] = await page.evaluate(() => [
      new DOMMatrix(getComputedStyle(document.getElementById('tl-playhead')).transform).m41,
      document.getElementById('tl-zone').clientWidth,
    ]);
    assert.ok(Math.abs(x - (frame / 100) * width) < 0.01, `frame ${frame}: ${x} of ${width}`);
  }
  await context.close();
});

test('Set In, Set Out, Clear and Label read the range by their own rule', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  await page.click('#label-range');
  await page.click('#clear-range');
  assert.deepEqual(await notices(page), ['Load a clip first', 'Load a clip first']);

  await load(page, 'walk.bvh', 101);
  await pauseAt(page, 30);
  await page.click('#set-in');
  await pauseAt(page, 70);
  await page.click('#set-out');
  assert.deepEqual(await trim(page), ['30', '70']);
  await page.click('#label-range');
  await waitForNotice(page, 'Region added - click it on the REGIONS lane to name it');
  const regions = () => page.evaluate(() => __studio.clips[0].actions.map(({ f0, f1, label, origin, note, validated, verdict, hand }) => (
    { f0, f1, label, origin, note, validated, verdict, hand })));
  const region = (f0, f1) => ({ f0, f1, label: 'Region', origin: 'human', note: '', validated: true, verdict: 'yes', hand: null });
  assert.deepEqual(await regions(), [region(30, 70)]);
  assert.match(await page.evaluate(() => __studio.clips[0].actions[0].id), /^r[0-9a-z]{12}$/);

  // An emptied OUT counts as the last frame here (and as 0 for crops).
  await typeTrim(page, '90', '');
  await page.click('#label-range');
  assert.deepEqual((await regions()).at(-1), region(90, 100));
  // OUT before IN is raised to IN: the range is empty.
  await typeTrim(page, '50', '20');
  await page.click('#label-range');
  assert.equal((await notices(page)).at(-1), 'Set In and Set Out first - the range is empty');
  assert.equal((await regions()).length, 2);

  await page.click('#clear-range');
  assert.deepEqual(await trim(page), ['0', '100']);
  assert.equal((await notices(page)).at(-1), 'Range cleared - the whole clip is selected again');
  await context.close();
});

test('I and O set the range on the Edit page; keys typed into the trim fields stay there', async () => {
  const { page, context } = await session.open();
  await load(page, 'walk.bvh', 101);
  await pauseAt(page, 12);
  await page.keyboard.press('i');
  await pauseAt(page, 64);
  await page.keyboard.press('o');
  assert.deepEqual(await trim(page), ['12', '64']);

  await page.evaluate(() => __studio.setPlaying(false));
  await page.fill('#trim-in', '');
  await page.focus('#trim-in');
  for (const key of ['3', 'Space', 'ArrowRight', 'ArrowLeft', 'i', 'o', 'Shift+ArrowRight']) {
    await page.keyboard.press(key);
  }
  assert.deepEqual(
    await page.evaluate(() => [__studio.playing, __studio.frame]),
    [false, 64],
    'no playing or stepping',
  );
  assert.deepEqual(await trim(page), ['3', '64'], 'I and O typed into a field set nothing');
  assert.equal((await trimLayout(page)).info, 'trimmed 3–64 · 62 frames', 'every edit re-lays the trim');

  await page.evaluate(() => document.activeElement.blur());
  await page.evaluate(() => __studio.setPage('library'));
  await page.keyboard.press('i');
  assert.deepEqual(await trim(page), ['3', '64'], 'not on the Clips page');
  await context.close();
});

test('Split cuts at the playhead into _a and _b halves, refusing near the ends', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  await page.click('#split-btn');
  assert.deepEqual(await notices(page), ['No clip loaded — open one on the Clips page']);

  await load(page, 'walk.bvh', 11);
  for (const frame of [4, 6]) {
    await pauseAt(page, frame);
    await page.click('#split-btn');
    assert.equal((await notices(page)).at(-1), 'Move the playhead away from the ends to split', `frame ${frame}`);
  }
  assert.deepEqual(await takes(page), ['walk:11']);
  await pauseAt(page, 5);
  await page.click('#split-btn');
  assert.deepEqual(await takes(page), ['walk_a:5', 'walk_b:6']);
  assert.equal((await notices(page)).at(-1), 'Split at frame 5');
  assert.equal(await active(page), 'walk_a');
  assert.deepEqual(await trim(page), ['0', '4'], 'the first half is selected');
  await context.close();
});

test('split halves carry the star, regions and face keys cut to them, and nothing of the recipe', async () => {
  const { page, context } = await session.open();
  await load(page, 'run.bvh', 60);
  await load(page, 'walk_a.bvh', 100);
  await page.evaluate(() => {
    const clip = __studio.clips[1];
    clip.star = true;
    clip.isLoop = true;
    clip.pair = 'pair1';
    clip.cleanLog = { fixFeet: { kind: 'changed', text: 'fixed' } };
    clip.recipe = { fixFeet: true, smooth: false, smoothStrength: 30 };
    const pose = (brows) => ({ brows, squint: 0, blink: 0, jaw: 0, smile: 10 });
    clip.faceKeys = [{ frame: 10, pose: pose(0) }, { frame: 60, pose: pose(100) }];
    clip.actions = [
      { id: 'r1', origin: 'human', f0: 5, f1: 20, label: 'Jump', note: '', validated: true, verdict: 'yes', hand: null },
      { id: 'r2', origin: 'human', f0: 30, f1: 50, label: 'Turn', note: 'n', validated: true, verdict: 'yes', hand: null },
      { id: 'r3', origin: 'human', f0: 70, f1: 99, label: 'Fall', note: '', validated: true, verdict: 'yes', hand: null },
    ];
  });
  await pauseAt(page, 40);
  await page.click('#split-btn');
  // The trailing "_a" is stripped first, so the halves keep the names of the earlier split.
  assert.deepEqual(await takes(page), ['run:60', 'walk_a:40', 'walk_b:60']);
  const halves = await page.evaluate(() => __studio.clips.slice(1).map((c) => ({
    star: c.star,
    isLoop: c.isLoop,
    pair: c.pair,
    fileName: c.fileName,
    recipe: c.recipe,
    recipeBase: c.recipeBase,
    cleanLog: c.cleanLog,
    regions: c.actions.map((r) => [r.id, r.label, r.f0, r.f1]),
    keys: c.faceKeys.map((k) => [k.frame, Math.round(k.pose.brows * 1e6) / 1e6, k.pose.smile]),
  })));
  const common = { isLoop: false, pair: null, fileName: 'walk_a.bvh', recipe: null, recipeBase: null, cleanLog: {} };
  assert.deepEqual(halves, [
    {
      ...common,
      star: true,
      regions: [['r1', 'Jump', 5, 20], ['r2', 'Turn', 30, 39]],
      keys: [[0, 0, 10], [10, 0, 10], [39, 58, 10]],
    },
    {
      ...common,
      star: false,
      regions: [['r2', 'Turn', 0, 10], ['r3', 'Fall', 30, 59]],
      keys: [[0, 60, 10], [20, 100, 10], [59, 100, 10]],
    },
  ]);

  // Undo puts the split take back at its place, untouched.
  await page.keyboard.press('Control+z');
  assert.deepEqual(await takes(page), ['run:60', 'walk_a:100']);
  const restored = await page.evaluate(() => {
    const c = __studio.clips[1];
    return [c.isLoop, c.star, c.pair, c.cleanLog.fixFeet.text, c.recipe.fixFeet, c.actions.length, c.faceKeys.length];
  });
  assert.deepEqual(restored, [true, true, 'pair1', 'fixed', true, 3, 2]);
  assert.equal(await active(page), 'walk_a');
  await context.close();
});

test('Mirror adds a mirrored copy with the face keys and pushes nothing to undo', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  await load(page, 'walk.bvh', 30);
  await page.evaluate(() => {
    __studio.clips[0].faceKeys = [{ frame: 3, pose: { brows: 40, squint: 0, blink: 0, jaw: 0, smile: 0 } }];
  });
  await page.click('#mirror-btn');
  await waitForNotice(page, 'Mirrored copy added');
  assert.deepEqual(await takes(page), ['walk:30', 'walk_mirror:30']);
  assert.equal(await active(page), 'walk_mirror');
  const copy = await page.evaluate(() => {
    const [source, mirror] = __studio.clips;
    return {
      fileName: mirror.fileName,
      text: mirror.data.text() === source.data.mirrorText(0, 29, 1),
      keys: mirror.faceKeys,
      same: mirror.faceKeys === source.faceKeys,
    };
  });
  assert.deepEqual(copy, {
    fileName: 'walk_mirror.bvh',
    text: true,
    keys: [{ frame: 3, pose: { brows: 40, squint: 0, blink: 0, jaw: 0, smile: 0 } }],
    same: true,
  });
  await page.click('#mirror-btn');
  await page.waitForFunction(() => __studio.clips.length === 3);
  assert.equal((await takes(page))[2], 'walk_mirror_mirror:30');
  await page.click('#undo-btn');
  assert.equal((await notices(page)).at(-1), 'Nothing to undo');
  assert.equal((await takes(page)).length, 3);
  await context.close();
});

test('Remove takes the active take out; Undo puts it back and nothing older can be undone', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  for (const name of ['a', 'b', 'c']) await load(page, `${name}.bvh`, 40);
  await page.evaluate(() => __studio.selectClip(0));
  await pauseAt(page, 20);
  await page.click('#split-btn');
  assert.deepEqual(await takes(page), ['a_a:20', 'a_b:20', 'b:40', 'c:40']);
  await page.evaluate(() => __studio.selectClip(2));
  await page.click('#remove-btn');
  assert.deepEqual(await takes(page), ['a_a:20', 'a_b:20', 'c:40']);
  assert.equal(await active(page), 'c', 'the take now at the removed position');
  assert.equal((await notices(page)).at(-1), 'Removed b (Ctrl+Z to undo)');

  await page.keyboard.press('Control+z');
  assert.deepEqual(await takes(page), ['a_a:20', 'a_b:20', 'b:40', 'c:40']);
  assert.equal(await active(page), 'b');
  assert.equal((await notices(page)).at(-1), 'Undone');
  await page.keyboard.press('Control+z');
  assert.equal((await notices(page)).at(-1), 'Nothing to undo', 'the split before the removal is gone');
  assert.deepEqual(await takes(page), ['a_a:20', 'a_b:20', 'b:40', 'c:40']);

  // Removing the last take of the list selects the one before it.
  await page.click('#remove-btn');
  await page.evaluate(() => __studio.selectClip(2));
  await page.click('#remove-btn');
  assert.equal(await active(page), 'a_b');
  await context.close();
});

test('removing the only take empties the stage on the Clips page; Undo returns to Edit', async () => {
  const { page, context } = await session.open();
  await load(page, 'solo.bvh', 40);
  await page.click('#remove-btn');
  const empty = await page.evaluate(() => ({
    takes: __studio.clips.length,
    active: __studio.activeIdx,
    rig: __studio.rig,
    hint: document.getElementById('drop-hint').hidden,
    page: document.documentElement.dataset.page,
    chip: document.getElementById('clip-chip').textContent,
    playing: __studio.playing,
  }));
  assert.deepEqual(empty, { takes: 0, active: -1, rig: null, hint: false, page: 'library', chip: '', playing: false });
  await page.click('[data-page-tab="edit"]');
  await page.click('#undo-btn');
  assert.deepEqual(await takes(page), ['solo:40']);
  assert.deepEqual(
    await page.evaluate(() => [__studio.activeIdx, document.getElementById('drop-hint').hidden, __studio.playing]),
    [0, true, true],
  );
  // From the Clips page, Undo brings the Edit page back.
  await page.click('#remove-btn');
  await page.evaluate(() => __studio.doUndo());
  assert.equal(await page_(page), 'edit');
  await context.close();
});

test('the history keeps the newest 40 edits', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  await load(page, 'long.bvh', 300);
  // 41 splits, each at the sixth frame from the end of the first half.
  await page.evaluate(() => {
    for (let i = 0; i < 41; i += 1) {
      __studio.setPlaying(false);
      __studio.frame = __studio.clips[__studio.activeIdx].data.numFrames - 6;
      document.getElementById('split-btn').click();
    }
  });
  assert.equal((await takes(page)).length, 42);
  await page.evaluate(() => { for (let i = 0; i < 40; i += 1) __studio.doUndo(); });
  assert.deepEqual(await takes(page), ['long_a:294', 'long_b:6'], 'back to the state after the first split');
  await page.evaluate(() => __studio.doUndo());
  assert.equal((await notices(page)).at(-1), 'Nothing to undo');
  assert.deepEqual(await takes(page), ['long_a:294', 'long_b:6']);
  await context.close();
});

// Clips page cards of the grid, with their pick state.
const grid = (page) => page.evaluate(() => [...document.querySelectorAll('#library-grid .take-card')].map((card) => {
  const box = card.querySelector('.take-pick');
  return `${card.querySelector('.take-name').textContent}${box ? (box.checked ? ' [x]' : ' [ ]') : ''}`;
}));
const bar = (page) => page.evaluate(() => {
  const el = (id) => document.getElementById(id);
  return {
    shown: !el('bulk-bar').hidden,
    toggle: el('takes-select-toggle').textContent,
    count: el('bulk-count').hidden ? null : el('bulk-count').textContent,
    remove: el('bulk-delete').hidden ? null : (el('bulk-delete').disabled ? 'disabled' : 'enabled'),
  };
});
const dialog = (page) => page.evaluate(() => {
  const el = (id) => document.getElementById(id);
  if (el('confirm-scrim').hidden) return null;
  return {
    title: el('confirm-title').textContent,
    message: el('confirm-message').textContent,
    ok: el('confirm-ok').textContent,
    okEnabled: !el('confirm-ok').disabled,
    typed: !el('confirm-typed').hidden,
  };
});

test('Delete selected removes the picked takes after confirming, keeping the active one', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  for (const name of ['a', 'b', 'c', 'd']) await load(page, `${name}.bvh`, 30);
  await page.evaluate(() => __studio.selectClip(2));
  await pauseAt(page, 12);
  await page.click('#split-btn');
  await page.click('[data-page-tab="library"]');
  assert.deepEqual(await bar(page), { shown: true, toggle: 'Select', count: null, remove: null });
  assert.deepEqual(await grid(page), ['a', 'b', 'c_a', 'c_b', 'd']);

  await page.click('#takes-select-toggle');
  assert.deepEqual(await bar(page), { shown: true, toggle: 'Done', count: '0 selected', remove: 'disabled' });
  assert.deepEqual(await grid(page), ['a [ ]', 'b [ ]', 'c_a [ ]', 'c_b [ ]', 'd [ ]']);
  const card = (i) => page.locator('#library-grid .take-card').nth(i);
  await card(0).click();
  await card(3).locator('.take-pick').click();
  await card(4).click();
  await card(4).click();
  assert.deepEqual(await grid(page), ['a [x]', 'b [ ]', 'c_a [ ]', 'c_b [x]', 'd [ ]']);
  assert.deepEqual(await bar(page), { shown: true, toggle: 'Done', count: '2 selected', remove: 'enabled' });
  assert.equal(await page_(page), 'library', 'picking opens nothing');
  assert.equal(await active(page), 'c_a');

  await page.click('#bulk-delete');
  assert.deepEqual(await dialog(page), {
    title: 'Delete selected clips?',
    message: 'Remove 2 takes from this session? The .bvh files on disk are not touched.',
    ok: 'Delete 2',
    okEnabled: true,
    typed: false,
  });
  await page.click('#confirm-cancel');
  assert.equal(await dialog(page), null);
  assert.equal((await takes(page)).length, 5, 'Cancel removes nothing');

  await page.click('#bulk-delete');
  await page.keyboard.press('Escape');
  assert.equal(await dialog(page), null, 'Escape cancels');

  await page.click('#bulk-delete');
  await page.click('#confirm-ok');
  assert.deepEqual(await takes(page), ['b:30', 'c_a:12', 'd:30']);
  assert.equal(await active(page), 'c_a', 'the active take stays active at its new place');
  assert.equal((await notices(page)).at(-1), '2 clips removed from session (files on disk untouched)');
  assert.deepEqual(await bar(page), { shown: true, toggle: 'Done', count: '0 selected', remove: 'disabled' });
  assert.deepEqual(await grid(page), ['b [ ]', 'c_a [ ]', 'd [ ]'], 'selection mode stays on');

  // The history went with them: the split cannot be undone.
  await page.evaluate(() => __studio.doUndo());
  assert.equal((await notices(page)).at(-1), 'Nothing to undo');

  // Deleting the active take leaves no take active and an empty stage.
  await card(1).click();
  await page.click('#bulk-delete');
  assert.equal((await dialog(page)).message, 'Remove 1 take from this session? The .bvh files on disk are not touched.');
  await page.click('#confirm-ok');
  assert.equal((await notices(page)).at(-1), '1 clip removed from session (files on disk untouched)');
  assert.deepEqual(
    await page.evaluate(() => [__studio.activeIdx, __studio.rig, __studio.playing, __studio.clips.length]),
    [-1, null, false, 2],
  );

  await page.click('#takes-select-toggle');
  assert.deepEqual(await bar(page), { shown: true, toggle: 'Select', count: null, remove: null });
  assert.deepEqual(await grid(page), ['b', 'd']);
  await card(0).click();
  assert.equal(await page_(page), 'edit', 'out of selection mode a card opens its take');
  await context.close();
});

test('leaving selection mode forgets the picks', async () => {
  const { page, context } = await session.open();
  await load(page, 'a.bvh', 30);
  await page.evaluate(() => __studio.setPage('library'));
  await page.click('#takes-select-toggle');
  await page.locator('#library-grid .take-card').first().click();
  assert.deepEqual(await grid(page), ['a [x]']);
  await page.click('#takes-select-toggle');
  await page.click('#takes-select-toggle');
  assert.deepEqual(await grid(page), ['a [ ]']);
  await context.close();
});

test('Clear all asks for DELETE typed, then empties the session', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  await page.evaluate(() => __studio.setPage('library'));
  assert.equal((await bar(page)).shown, false, 'no bar without takes');
  await page.evaluate(() => document.getElementById('takes-clear-all').click());
  assert.equal((await notices(page)).at(-1), 'No clips to clear.');

  await load(page, 'a.bvh', 30);
  await page.evaluate(() => __studio.setPage('library'));
  await page.click('#takes-clear-all');
  assert.deepEqual(await dialog(page), {
    title: 'Clear the clip?',
    message: 'Removes all 1 clip from this session. Disk files are untouched.',
    ok: 'Clear all',
    okEnabled: false,
    typed: true,
  });
  await page.click('#confirm-cancel');
  await load(page, 'b.bvh', 30);
  await page.evaluate(() => __studio.setPage('library'));
  await page.click('#takes-select-toggle');
  await page.click('#takes-clear-all');
  assert.equal((await dialog(page)).title, 'Clear all 2 clips?');
  assert.equal((await dialog(page)).message, 'Removes all 2 clips from this session. Disk files are untouched.');
  await page.waitForFunction(() => document.activeElement.id === 'confirm-field');
  await page.keyboard.type('DELET');
  assert.equal((await dialog(page)).okEnabled, false);
  await page.keyboard.press('Enter');
  assert.notEqual(await dialog(page), null, 'Enter does nothing while the button is disabled');
  await page.fill('#confirm-field', 'delete ');
  assert.equal((await dialog(page)).okEnabled, true);
  await page.focus('#confirm-field');
  await page.keyboard.press('Enter');
  await waitForNotice(page, 'Cleared session');
  const after = await page.evaluate(() => ({
    takes: __studio.clips.length,
    active: __studio.activeIdx,
    page: document.documentElement.dataset.page,
    hint: document.getElementById('drop-hint').hidden,
    bar: document.getElementById('bulk-bar').hidden,
    mode: document.getElementById('takes-select-toggle').textContent,
  }));
  assert.deepEqual(after, { takes: 0, active: -1, page: 'library', hint: false, bar: true, mode: 'Select' });
  await context.close();
});

// Percent of body height with one decimal, halves up, as the loop report prints seams.
const seamText = (seam) => (Math.floor(seam * 1000 + 0.5) / 10).toFixed(1);

// Answers every confirmation with `accept` and records what was asked.
function answerDialogs(page, accept) {
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.message());
    return accept ? d.accept() : d.dismiss();
  });
  return asked;
}

const loopState = (page) => page.evaluate(() => {
  const c = __studio.clips[__studio.activeIdx];
  return {
    frames: c.data.numFrames,
    isLoop: c.isLoop,
    post: c.recipePost,
    log: c.cleanLog.makeLoop ?? null,
    regions: (c.actions ?? []).map((r) => [r.f0, r.f1]),
    keys: c.faceKeys.map((k) => k.frame),
  };
});

// The test takes have no feet, so loading leaves them without a recipe base; given one, a take
// records its edits for replay.
const giveRecipeBase = (page) => page.evaluate(async () => {
  const { setTakeHandles } = await import('./studio/takes/take-store.mjs');
  const clip = __studio.clips[0];
  setTakeHandles(clip, { recipeBase: clip.data });
});

test('Make loop over the whole take blends its end into its start and reports the seam', async () => {
  const { page, errors, context } = await session.open();
  await recordNotices(page);
  await page.evaluate(() => __studio.doMakeLoop());
  assert.deepEqual(await notices(page), ['No clip loaded — open one on the Clips page']);

  const asked = answerDialogs(page, false);
  await load(page, 'walk.bvh', 90);
  await giveRecipeBase(page);
  const before = await page.evaluate(() => __studio.clips[0].data.seamMetric());
  await page.evaluate(() => __studio.doMakeLoop());
  assert.deepEqual(asked, [], 'the whole take: nothing to ask');
  const after = await page.evaluate(() => __studio.clips[0].data.seamMetric());
  const report = `Loop seam ${seamText(before)} → ${seamText(after)} % of body height; 11 frames blended.`;
  assert.deepEqual((await notices(page)).slice(-2), ['Matching loop point…', report]);
  // 30 fps and a 0.35 s blend: 11 frames blended, 79 frames left.
  assert.deepEqual(await loopState(page), {
    frames: 79,
    isLoop: true,
    post: [{ op: 'makeLoop', blend: 0.35, crop: null, dropped: 10 }],
    log: { kind: 'changed', text: report },
    regions: [],
    keys: [],
  });
  const shown = await page.evaluate(() => ({
    badge: !document.getElementById('loop-badge').hidden,
    card: document.querySelector('#rail-list .take-stats').textContent,
    trim: [document.getElementById('trim-in').value, document.getElementById('trim-out').value],
  }));
  assert.deepEqual(shown, { badge: true, card: '2.6s · 79f · loop', trim: ['0', '78'] });

  await page.click('#undo-btn');
  assert.deepEqual(await loopState(page), {
    frames: 90, isLoop: false, post: [], log: null, regions: [], keys: [],
  });
  assert.equal(await page.evaluate(() => document.getElementById('loop-badge').hidden), true);

  // A second loop started while the first waits runs after it, on its result.
  await page.evaluate(() => Promise.all([__studio.doMakeLoop(), __studio.doMakeLoop()]));
  assert.equal((await loopState(page)).frames, 68);
  await page.evaluate(() => __studio.doUndo());
  assert.equal((await loopState(page)).frames, 79);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Make loop with IN/OUT set asks first, crops, and cuts regions and face keys along', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  let accept = false;
  const asked = [];
  page.on('dialog', (d) => {
    asked.push(d.message());
    return accept ? d.accept() : d.dismiss();
  });
  await load(page, 'walk.bvh', 90);
  await giveRecipeBase(page);
  await page.evaluate(() => {
    const clip = __studio.clips[0];
    const pose = (brows) => ({ brows, squint: 0, blink: 0, jaw: 0, smile: 0 });
    clip.faceKeys = [{ frame: 0, pose: pose(0) }, { frame: 30, pose: pose(100) }, { frame: 80, pose: pose(0) }];
    clip.actions = [
      { id: 'r1', origin: 'human', f0: 0, f1: 20, label: 'A', note: '', validated: true, verdict: 'yes', hand: null },
      { id: 'r2', origin: 'human', f0: 50, f1: 69, label: 'B', note: '', validated: true, verdict: 'yes', hand: null },
      { id: 'r3', origin: 'human', f0: 75, f1: 89, label: 'C', note: '', validated: true, verdict: 'yes', hand: null },
    ];
  });
  await typeTrim(page, '10', '69');
  const unchanged = await loopState(page);

  await page.evaluate(() => __studio.doMakeLoop());
  assert.deepEqual(asked, ['Crop "walk" to frames 10–69 and loop? (Undoable)']);
  assert.equal((await notices(page)).at(-1), 'Cancelled.');
  assert.deepEqual(await loopState(page), { ...unchanged, log: { kind: 'none', text: 'Cancelled.' } });
  assert.deepEqual(await trim(page), ['10', '69']);
  await page.evaluate(() => __studio.doUndo());
  assert.equal((await notices(page)).at(-1), 'Nothing to undo', 'a cancelled loop pushes nothing');

  accept = true;
  await typeTrim(page, '10', '69');
  const before = await page.evaluate(() => __studio.clips[0].data.slice(10, 69).seamMetric());
  await page.evaluate(() => __studio.doMakeLoop());
  const after = await page.evaluate(() => __studio.clips[0].data.seamMetric());
  const report = `Loop seam ${seamText(before)} → ${seamText(after)} % of body height; 11 frames blended · cropped to IN/OUT first.`;
  assert.equal((await notices(page)).at(-1), report);
  // 60 frames cropped, 11 blended: 49 left. Regions are cut to the crop, shifted, then cut to
  // the loop's length; face keys likewise.
  assert.deepEqual(await loopState(page), {
    frames: 49,
    isLoop: true,
    post: [{ op: 'makeLoop', blend: 0.35, crop: [10, 69], dropped: 10 }],
    log: { kind: 'changed', text: report },
    regions: [[0, 10], [40, 48]],
    keys: [0, 20, 48],
  });

  await page.keyboard.press('Control+z');
  assert.deepEqual(await loopState(page), { ...unchanged, log: { kind: 'none', text: 'Cancelled.' } });
  await context.close();
});

test('a loop too short to make leaves the take and the history as they were', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  const asked = answerDialogs(page, true);
  await load(page, 'walk.bvh', 90);
  await page.evaluate(() => {
    __studio.clips[0].actions = [
      { id: 'r1', origin: 'human', f0: 2, f1: 40, label: 'A', note: '', validated: true, verdict: 'yes', hand: null },
    ];
    __studio.clips[0].faceKeys = [{ frame: 12, pose: { brows: 50, squint: 0, blink: 0, jaw: 0, smile: 0 } }];
  });
  // An emptied OUT counts as frame 0 for the crop: two frames are cut and looped.
  for (const [inText, outText, range] of [['10', '20', '10–20'], ['5', '', '5–0']]) {
    await typeTrim(page, inText, outText);
    await page.evaluate(() => __studio.doMakeLoop());
    assert.equal(asked.at(-1), `Crop "walk" to frames ${range} and loop? (Undoable)`);
    assert.equal((await notices(page)).at(-1), 'Clip too short to loop', range);
    assert.deepEqual(await loopState(page), {
      frames: 90,
      isLoop: false,
      post: [],
      log: { kind: 'error', text: 'Clip too short to loop' },
      regions: [[2, 40]],
      keys: [12],
    }, range);
  }
  await page.evaluate(() => __studio.doUndo());
  assert.equal((await notices(page)).at(-1), 'Nothing to undo');
  await context.close();
});

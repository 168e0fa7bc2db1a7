// The live character: the selected take drives it beside the stick figure on every shown frame,
// exactly as the engine's command line retargets it, and the two people of a two-person take
// play together, each in its person's colour.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { dropFiles, recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';
import { REPO, testData } from '../support/fixtures.mjs';

const session = studioForFile();

const CLI = join(REPO, 'build/cli/takeforge-cli');
// The cases checked against the command line need the native build.
const NEEDS_CLI = { skip: !existsSync(CLI) && 'no CLI built' };
const WALK = 'cmu131_01_3dsmax_walk_startstop.bvh';
const OTHER_WALK = 'dme_cmu_skeleton_walk_120fps.bvh';
// The page draws from float matrices; the command line prints doubles.
const FLOAT_TOLERANCE = 2e-5;

// Slot → world position of every slot-mapped bone, per frame, as `takeforge-cli retarget` gives
// (with `options`, e.g. the floor steps).
function cliFrames(take, frames, character = 'mannequin', options = []) {
  const out = execFileSync(CLI, ['retarget', join(REPO, 'tests/data', take), character, '--frames', frames, ...options]);
  return new Map(out.toString().trim().split('\n').map((line) => {
    const { frame, character } = JSON.parse(line);
    return [frame, character];
  }));
}

// Slot → world position of the slot-mapped bones of the character, or of the partner (found in
// its display by the bone names of the character, a mannequin like the partner), as drawn.
function drawnSlots(page, which) {
  return page.evaluate((partner) => {
    const { model } = __studio.character;
    const { boneNodes, slotToBone, nodeNames } = model.handle;
    const display = __studio.scene.getObjectByName(partner ? 'partnerDisplay' : 'tgtDisplay');
    if (!display.children.length) return null;
    display.updateWorldMatrix(true, true);
    const out = {};
    for (const [slot, bone] of Object.entries(slotToBone)) {
      const node = display.getObjectByName(nodeNames[boneNodes[bone]]);
      const e = node.matrixWorld.elements;
      out[slot] = [e[12], e[13], e[14]];
    }
    return out;
  }, which === 'partner');
}

function assertSameSlots(got, want, label) {
  assert.deepEqual(Object.keys(got).sort(), Object.keys(want).sort(), label);
  for (const [slot, p] of Object.entries(want)) {
    const d = Math.hypot(got[slot][0] - p[0], got[slot][1] - p[1], got[slot][2] - p[2]);
    assert.ok(d < FLOAT_TOLERANCE, `${label} ${slot}: ${got[slot]} vs ${p} (${d})`);
  }
}

// The command line retargets the take as read: the selected take's feet, fixed on loading, are
// let go. The clean edit starts after a paint's delay, so the paused clock is moved until it is
// done.
async function takeAsRead(page) {
  await page.evaluate(() => {
    window.__asRead = false;
    __studio.setRecipe({ fixFeet: false }).then(() => { window.__asRead = true; });
  });
  while (!(await page.evaluate(() => window.__asRead))) await page.clock.runFor(50);
}

// The retargeted pose alone: the floor steps (compared in their own test) switched off.
async function openWithMannequin() {
  const opened = await session.open({ clock: true });
  await opened.page.waitForFunction(() => __studio.character?.name === 'Mannequin');
  await opened.page.evaluate(async () => {
    (await import('./studio/core/settings.mjs')).cleanState.floorMode = 'off';
  });
  return opened;
}

test('the mannequin performs the selected take beside the skeleton, as the engine retargets it', NEEDS_CLI, async () => {
  const { page, errors, context } = await openWithMannequin();
  await dropFiles(page, [{ name: WALK, bytes: testData(WALK) }]);
  await page.waitForFunction(() => __studio.rig !== null);
  await takeAsRead(page);
  await page.evaluate(() => __studio.setPlaying(false));
  const want = cliFrames(WALK, '0:800:400');
  const shown = [];
  for (const frame of [0, 400, 800]) {
    await page.evaluate((f) => { __studio.frame = f; }, frame);
    const got = await drawnSlots(page, 'main');
    assertSameSlots(got, want.get(frame), `frame ${frame}`);
    shown.push(got.Hips);
  }
  // The walk carries the hips forward: the character travels with the take.
  assert.ok(Math.hypot(shown[2][0] - shown[0][0], shown[2][2] - shown[0][2]) > 1, String(shown));
  // The skeleton stands on the left and the character on the right.
  assert.deepEqual(await page.evaluate(() => [__studio.srcDisplay.position.x, __studio.scene.getObjectByName('tgtDisplay').position.x]), [-0.62, 0.62]);

  // Playing moves the character on every refresh without a call from here.
  await page.evaluate(() => __studio.setPlaying(true));
  const before = await drawnSlots(page, 'main');
  await page.clock.runFor(500);
  const later = await drawnSlots(page, 'main');
  assert.notDeepEqual(later.LeftFoot, before.LeftFoot);
  assert.deepEqual(errors, []);
  await context.close();
});

test('with the floor on, the character stands and holds its plants as the command line grounds it', NEEDS_CLI, async () => {
  const { page, errors, context } = await session.open();
  await page.waitForFunction(() => __studio.character?.name === 'Mannequin');
  await dropFiles(page, [{ name: OTHER_WALK, bytes: testData(OTHER_WALK) }]);
  await page.waitForFunction(() => __studio.rig !== null);
  await page.evaluate(() => __studio.setPlaying(false));
  const frames = [0, 90, 180, 270];
  const want = cliFrames(OTHER_WALK, '0:270:90', 'mannequin', ['--ground']);
  for (const frame of frames) {
    await page.evaluate((f) => { __studio.frame = f; }, frame);
    // The take's ground curve is built over the first refreshes; the loop shows the frame again.
    await page.waitForFunction(() => __studio.groundBuilding === null);
    assertSameSlots(await drawnSlots(page, 'main'), want.get(frame), `grounded frame ${frame}`);
    const ground = await page.evaluate(() => __studio.lastGround);
    assert.equal(ground.steady, true, 'placed by the ground curve');
  }
  // With the floor off the character keeps its retargeted height.
  await page.evaluate(async () => {
    (await import('./studio/core/settings.mjs')).cleanState.floorMode = 'off';
    __studio.refreshFrame();
  });
  assert.equal(await page.evaluate(() => __studio.lastGround), null);
  assertSameSlots(await drawnSlots(page, 'main'), cliFrames(OTHER_WALK, '270').get(270), 'floor off');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a character swapped in while paused takes the shown frame at once', NEEDS_CLI, async () => {
  const { page, context } = await openWithMannequin();
  await dropFiles(page, [{ name: WALK, bytes: testData(WALK) }]);
  await page.waitForFunction(() => __studio.rig !== null);
  await takeAsRead(page);
  await page.evaluate(() => { __studio.setPlaying(false); __studio.frame = 80; });
  await page.click('[data-side-tab="character"]');
  await page.selectOption('#char-sel', 'vita');
  await page.waitForFunction(() => __studio.character?.name === 'Vire');
  assertSameSlots(await drawnSlots(page, 'main'), cliFrames(WALK, '80', 'vire').get(80), 'Vire');
  await page.selectOption('#char-sel', '');
  await page.waitForFunction(() => __studio.character?.name === 'Mannequin');
  assertSameSlots(await drawnSlots(page, 'main'), cliFrames(WALK, '80').get(80), 'after the swap');

  // __studio.retarget poses the character for the skeleton as it stands.
  await page.evaluate(() => { __studio.rig.pose(160, false); __studio.retarget(); });
  assertSameSlots(await drawnSlots(page, 'main'), cliFrames(WALK, '160').get(160), 'retarget');

  await context.close();
});

// The hex colours of a display's materials, without repeats.
function tints(page, displayName) {
  return page.evaluate((name) => {
    const colours = new Set();
    __studio.scene.getObjectByName(name).traverse((o) => {
      if (o.isMesh) colours.add(o.material.color.getHexString());
    });
    return [...colours];
  }, displayName);
}

test('the two people of a take dropped together play side by side, each in its colour', NEEDS_CLI, async () => {
  const { page, errors, context } = await openWithMannequin();
  const own = await tints(page, 'tgtDisplay');
  await recordNotices(page);
  await dropFiles(page, [
    { name: 'walk_p1.bvh', bytes: testData(OTHER_WALK) },
    { name: 'walk_p0.bvh', bytes: testData(WALK) },
  ]);
  await waitForNotice(page, 'Opened walk_p0 in Edit');
  // Short takes have their feet fixed inline, without a progress notice.
  assert.deepEqual(await waitForNotice(page, 'Loaded both people of a two-person clip'), [
    'Loaded both people of a two-person clip', 'Opened walk_p0 in Edit',
  ]);
  const pairing = await page.evaluate(() => __studio.clips.map((c) => {
    const p = __studio.personOf(c);
    return [c.name, p?.person, p?.partner.name, typeof c.pair];
  }));
  assert.deepEqual(pairing, [['walk_p1', 1, 'walk_p0', 'string'], ['walk_p0', 0, 'walk_p1', 'string']]);
  assert.equal(await page.evaluate(() => __studio.clips[__studio.activeIdx].name), 'walk_p0');
  assert.equal(await page.evaluate(() => __studio.partnerClip), 'walk_p1');
  await takeAsRead(page);

  // The partner arrives as a second mannequin and plays its own take, holding its last frame
  // when the selected take runs longer.
  await page.waitForFunction(() => __studio.scene.getObjectByName('partnerDisplay').children.length > 0);
  assert.deepEqual(await tints(page, 'tgtDisplay'), ['39d0ff']);
  assert.deepEqual(await tints(page, 'partnerDisplay'), ['ff7ad9']);
  await page.evaluate(() => __studio.setPlaying(false));
  const partnerLast = await page.evaluate(() => __studio.clips[0].data.numFrames - 1);
  for (const frame of [30, partnerLast + 20]) {
    await page.evaluate((f) => { __studio.frame = f; }, frame);
    const shownFrame = Math.min(frame, partnerLast);
    assertSameSlots(await drawnSlots(page, 'partner'), cliFrames(OTHER_WALK, String(shownFrame)).get(shownFrame), `partner at ${frame}`);
    assertSameSlots(await drawnSlots(page, 'main'), cliFrames(WALK, String(frame)).get(frame), `main at ${frame}`);
  }

  // The other person selected: the colours change sides.
  await page.evaluate(() => __studio.selectClip(0));
  await page.waitForFunction(() => __studio.partnerClip === 'walk_p0'
    && __studio.scene.getObjectByName('partnerDisplay').children.length > 0);
  assert.deepEqual(await tints(page, 'tgtDisplay'), ['ff7ad9']);
  assert.deepEqual(await tints(page, 'partnerDisplay'), ['39d0ff']);

  // A take of one person: no partner, the character's own colours back.
  await dropFiles(page, [{ name: 'solo.bvh', bytes: testData(WALK) }]);
  await page.waitForFunction(() => __studio.clips[__studio.activeIdx]?.name === 'solo');
  await page.evaluate(() => __studio.refreshFrame());
  assert.equal(await page.evaluate(() => __studio.partnerClip), null);
  assert.equal(await page.evaluate(() => __studio.scene.getObjectByName('partnerDisplay').children.length), 0);
  assert.deepEqual(await tints(page, 'tgtDisplay'), own);
  assert.deepEqual(errors, []);
  await context.close();
});

// Opens the studio with the mannequin file's reads under the test's control: the start-up
// check is told the file is missing (the simple figure stays), and each read of the file is
// answered as `mannequin.mode` says when it comes: 'fail', 'serve', or 'hold' until released.
async function openWithMannequinReads() {
  const mannequin = { mode: 'fail', reads: 0, held: [] };
  const opened = await session.open({
    beforeLoad: (page) => page.route('**/characters/takeforge_mannequin.glb', (route) => {
      if (route.request().method() !== 'GET') return route.fulfill({ status: 404 });
      mannequin.reads += 1;
      if (mannequin.mode === 'fail') return route.fulfill({ status: 404 });
      if (mannequin.mode === 'hold') return mannequin.held.push(route);
      return route.continue();
    }),
  });
  await opened.page.evaluate(async () => {
    window.__state = (await import('./studio/core/state.mjs')).state;
    window.__frames = 0;
    window.__mascotHook = { frame: () => { window.__frames += 1; } };
  });
  return { ...opened, mannequin };
}

const partnerShown = (page) => page.evaluate(() => __studio.scene.getObjectByName('partnerDisplay').children.length);
// A read the page asked for and the server refused shows as a console error of the browser.
const notMissingFile = (errors) => errors.filter((e) => !e.includes('404'));

test('a partner whose model failed to load is tried again at the next selection, never per frame', async () => {
  const { page, errors, context, mannequin } = await openWithMannequinReads();
  await dropFiles(page, [
    { name: 'walk_p0.bvh', bytes: testData(WALK) },
    { name: 'walk_p1.bvh', bytes: testData(OTHER_WALK) },
  ]);
  await page.waitForFunction(() => __studio.partnerClip === 'walk_p1' && window.__state.partner);
  // The failed read has come and gone; many refreshes later nothing was built or read again.
  await page.evaluate(() => {
    window.__partnerRig = window.__state.partner.rig;
    window.__frames = 0;
  });
  await page.waitForFunction(() => window.__frames >= 60);
  assert.equal(await page.evaluate(() => __studio.playing), true);
  assert.equal(mannequin.reads, 1);
  assert.equal(await page.evaluate(() => window.__state.partner.rig === window.__partnerRig
    && window.__state.partner.model === null), true);
  assert.equal(await partnerShown(page), 0);

  // The take selected again: the partner keeps its rig and loads its model.
  mannequin.mode = 'serve';
  await page.evaluate(() => __studio.selectClip(__studio.activeIdx));
  await page.waitForFunction(() => window.__state.partner?.model);
  assert.equal(mannequin.reads, 2);
  assert.equal(await page.evaluate(() => window.__state.partner.rig === window.__partnerRig), true);
  assert.equal(await partnerShown(page), 1);
  assert.deepEqual(notMissingFile(errors), []);
  await context.close();
});

test('a partner model that arrives after the partner changed is dropped; the new partner loads its own', async () => {
  const { page, errors, context, mannequin } = await openWithMannequinReads();
  await recordNotices(page);
  mannequin.mode = 'hold';
  // Loading selects each take in turn, so the last one, b_p1, is selected when the pairs are
  // made and its partner's read starts; then a_p0 is shown, while that read is under way.
  await dropFiles(page, [
    { name: 'a_p0.bvh', bytes: testData(WALK) },
    { name: 'a_p1.bvh', bytes: testData(OTHER_WALK) },
    { name: 'b_p0.bvh', bytes: testData(OTHER_WALK) },
    { name: 'b_p1.bvh', bytes: testData(WALK) },
  ]);
  await waitForNotice(page, 'Opened a_p0 in Edit');
  assert.equal(mannequin.held.length, 1, 'one read at a time');
  assert.equal(await page.evaluate(() => window.__state.partner.name), 'a_p1');

  mannequin.mode = 'serve';
  await mannequin.held.shift().continue();
  await page.waitForFunction(() => window.__state.partner?.model);
  assert.equal(mannequin.reads, 2, 'the stale model was dropped and the new partner read its own');
  assert.equal(await page.evaluate(() => window.__state.partner.name), 'a_p1');
  assert.equal(await partnerShown(page), 1);
  assert.deepEqual(notMissingFile(errors), []);
  await context.close();
});

test('dropped takes pair by base name and person suffix only', async () => {
  const { page, context } = await session.open();
  await recordNotices(page);
  const take = testData(WALK);
  const names = ['a.bvh', 'a_p1.bvh', 'b_p0.bvh', 'b_p2.bvh', 'c_p0.bvh', 'c_P1.BVH', 'd_p0.bvh', 'd_p1.bvh', 'd.bvh', 'e_p1.bvh', 'e_P1.bvh'];
  await dropFiles(page, names.map((name) => ({ name, bytes: take })));
  await waitForNotice(page, 'Loaded both people of a two-person clip');
  const partners = await page.evaluate(() => Object.fromEntries(__studio.clips.map((c) => {
    const p = __studio.personOf(c);
    return [c.name, p ? [p.person, p.partner.name] : null];
  })));
  assert.deepEqual(partners, {
    a: [0, 'a_p1'], a_p1: [1, 'a'],
    b_p0: null, b_p2: null,
    c_p0: [0, 'c_P1'], c_P1: [1, 'c_p0'],
    d_p0: null, d_p1: null, d: null,
    e_p1: null, e_P1: null,
  });
  // Each pair has a key of its own.
  const keys = await page.evaluate(() => __studio.clips.map((c) => c.pair));
  assert.match(keys[0], /^pair[0-9a-z]+$/);
  assert.notEqual(keys[0], keys[4]);
  await context.close();
});

test('a long take finds its floor over several frames, with its progress in the notice line', async () => {
  const { page, errors, context } = await session.open();
  await page.waitForFunction(() => __studio.character?.name === 'Mannequin');
  // The walk repeated to 12 000 frames: its curve takes longer than one refresh's budget.
  const [header, motion] = testData(OTHER_WALK).toString().split(/MOTION\r?\n/);
  const lines = motion.trim().split(/\r?\n/);
  const rows = lines.slice(2);
  const frames = Array.from({ length: 12_000 }, (_, k) => rows[k % rows.length]);
  const text = `${header}MOTION\nFrames: ${frames.length}\n${lines[1]}\n${frames.join('\n')}\n`;
  await recordNotices(page);
  // However fast the machine, the curve then takes many refreshes, and past the time after which
  // its progress is shown: each refresh builds a millisecond of it until the progress shows.
  await page.evaluate(async () => {
    const engine = (await import('./studio/core/engine-client.mjs')).startedEngine();
    const refresh = engine.refreshFrame;
    engine.refreshFrame = (...args) => {
      const setup = args.pop();
      const shown = window.__notices.some((t) => t.startsWith('Finding the floor'));
      return refresh(...args, shown ? setup : { ...setup, budgetMs: Math.min(setup.budgetMs, 1) });
    };
  });
  await dropFiles(page, [{ name: 'long_walk.bvh', text }]);
  await page.waitForFunction(() => __studio.rig !== null);
  await page.waitForFunction(
    () => window.__notices.some((t) => /^Finding the floor: long_walk… \d+%$/.test(t)),
    null,
    { timeout: 60_000 },
  );
  await page.waitForFunction(() => __studio.groundBuilding === null, null, { timeout: 60_000 });
  // Released when the curve is done, the notice goes like any other.
  await page.waitForFunction(() => {
    const el = document.getElementById('notice');
    return el.hidden || !el.textContent.startsWith('Finding the floor');
  });
  assert.equal((await page.evaluate(() => __studio.lastGround)).steady, true);
  assert.deepEqual(errors, []);
  await context.close();
});

// The take's joint map in the studio: the recognised slots of a CMU 3ds Max-style walk in the FIT
// card, the Source joints rows and fix feet; the recognition switch falling back on the naming
// rules (also for a long take computed on the recipe worker); a take with names nobody
// anticipated mapped by hand in the rows, the rig following, Undo restoring the previous map and
// a restart keeping the hand map. Each case opens its own page; the last restarts the studio on
// it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { dropFiles, restartStudio, studioForFile } from '../support/browser.mjs';
import { repeatedRows, testData } from '../support/fixtures.mjs';

// The naming rules map 13 body slots of it, recognition 21.
const WALK = 'cmu131_01_3dsmax_walk_startstop.bvh';
// The Biovision example with German joint names.
const UNNAMED = 'biovision_example_german_names.bvh';
const NO_CHAIN = 'Foot cleanup needs direct thigh → shin → foot chains with three rotation channels';

const session = studioForFile();
// The page of the running case, and its context.
let page;
let context;

// The rows are drawn on the section's toggle event, which comes a task after the click.
async function openSourceJoints() {
  await page.click('[data-side-tab="character"]');
  await page.evaluate(() => {
    window.__toggled = new Promise((resolve) => {
      document.getElementById('source-joints').addEventListener('toggle', resolve, { once: true });
    });
  });
  await page.click('#source-joints summary');
  await page.evaluate(() => window.__toggled);
}

const idle = () => page.waitForFunction(() => !__studio.cleanBusy);

// A fresh page with the Source joints rows open.
async function jointsPage() {
  ({ page, context } = await session.open());
  await openSourceJoints();
}

async function dropWalk() {
  await dropFiles(page, [{ name: WALK, bytes: testData(WALK) }]);
  await page.waitForFunction(() => __studio.clips.length === 1 && __studio.rig !== null);
  await idle();
}

// Each row as slot → {joint: the joint shown, note: the recognition note or null}.
const rows = () => page.evaluate(() => Object.fromEntries(
  [...document.querySelectorAll('#source-joint-rows .mapping-row')].map((row) => {
    const select = row.querySelector('select');
    const note = row.querySelector('.mapping-why')?.textContent ?? null;
    return [select.dataset.slot, { joint: select.selectedOptions[0].textContent, note }];
  }),
));

// The selected take's maps, with the rig's slots by joint name.
const maps = () => page.evaluate(() => {
  const { rig } = __studio;
  const names = rig.nodeNames;
  const rigSlots = Object.fromEntries(Object.entries(rig.srcSlots()).map(([s, n]) => [s, names[n]]));
  return { ...__studio.sourceJoints, rigSlots };
});

const fixFeetLine = () => page.evaluate(() => {
  const el = document.querySelector('[data-result="fixFeet"]');
  return el.hidden ? null : { text: el.textContent, kind: el.classList[1] };
});

const fitText = () => page.textContent('#fit-report');

const bodyCount = (map, bodySlots) => Object.keys(map).filter((s) => bodySlots.includes(s)).length;

test('a dropped CMU 3ds Max walk uses its recognised joints: FIT line, rows, rig and fixed feet', async () => {
  await jointsPage();
  const bodySlots = await page.evaluate(async () => {
    const engine = await (await import('./studio/core/engine-client.mjs')).loadEngine();
    return engine.slotNames().slice(0, engine.BODY_SLOT_COUNT);
  });
  await dropWalk();
  const shown = await maps();
  assert.equal(bodyCount(shown.rules, bodySlots), 13);
  assert.equal(bodyCount(shown.current, bodySlots), 21);
  assert.equal(shown.override, null);
  const beyond = Object.keys(shown.current).length - Object.keys(shown.rules).length;
  assert.ok(beyond > 0);
  assert.match(await fitText(), new RegExp(`${beyond} joints recognised beyond the naming rules`));
  const expected = {
    LeftUpLeg: 'LeftHip', LeftLeg: 'LeftKnee', RightUpLeg: 'RightHip', RightLeg: 'RightKnee',
    LeftArm: 'LeftShoulder', LeftHand: 'LeftWrist', RightArm: 'RightShoulder', RightHand: 'RightWrist',
  };
  const shownRows = await rows();
  assert.equal(Object.keys(shownRows).length, 52);
  for (const [slot, joint] of Object.entries(expected)) {
    assert.deepEqual(shownRows[slot], { joint, note: 'CMU 3ds Max' }, slot);
    assert.equal(shown.rigSlots[slot], joint, slot);
  }
  assert.deepEqual(shownRows.LeftFoot, { joint: 'LeftAnkle', note: null }, 'a slot of the rules has no note');
  // Joints only: End Sites are not offered.
  const choices = await page.$$eval('#source-joint-rows select[data-slot="Hips"] option', (o) => o.map((x) => x.textContent));
  assert.equal(choices.length, 1 + 31);
  assert.ok(!choices.some((c) => c.endsWith('_end')));
  const line = await fixFeetLine();
  assert.equal(line.kind, 'changed');
  assert.match(line.text, /^\d+ plants · slide/);
});

test('recognition off falls back on the naming rules, also for a long take on the recipe worker; on restores it', async () => {
  await jointsPage();
  await dropWalk();
  const before = await maps();
  await page.click('#slot-recognition');
  await page.waitForFunction(() => __studio.sourceJoints.recognition === false);
  await idle();
  const off = await maps();
  assert.deepEqual(off.current, off.rules);
  assert.equal(off.rigSlots.LeftUpLeg, undefined);
  assert.equal((await rows()).LeftUpLeg.joint, '(none)');
  assert.doesNotMatch(await fitText(), /recognised/);
  assert.deepEqual(await fixFeetLine(), { text: NO_CHAIN, kind: 'error' });

  // Long enough for the worker: it must use the rules' map too.
  const long = repeatedRows(testData(WALK).toString('utf8'), 1100);
  await page.evaluate((t) => __studio.loadClipFile('long_walk.bvh', t), long);
  await idle();
  assert.deepEqual(await fixFeetLine(), { text: NO_CHAIN, kind: 'error' });
  await page.evaluate(() => __studio.selectClip(0));

  await page.evaluate(() => __studio.setSlotRecognition(true));
  await idle();
  const on = await maps();
  assert.deepEqual(on.current, before.current);
  assert.equal(on.rigSlots.LeftUpLeg, 'LeftHip');
  assert.equal((await fixFeetLine()).kind, 'changed', 'fixing the feet is tried again once the legs are back');
  assert.match(await fitText(), /joints recognised beyond the naming rules/);
  // The take not selected had its recipe run again with its legs back too.
  await page.evaluate(() => __studio.selectClip(1));
  await idle();
  assert.equal((await fixFeetLine()).kind, 'changed', 'the other take has its feet fixed again');
  await page.evaluate(() => __studio.selectClip(0));
  await idle();
});

// Picks `joint` (a name, or "(none)") in the slot's row, as a user does.
async function pick(slot, joint) {
  const select = `#source-joint-rows select[data-slot="${slot}"]`;
  const value = await page.$eval(select, (el, j) => [...el.options].find((o) => o.textContent === j).value, joint);
  const count = await page.evaluate(() => __studio.clips.length);
  await page.selectOption(select, value);
  await idle();
  assert.equal(await page.evaluate(() => __studio.clips.length), count);
}

test('a take with unanticipated names mapped by hand: the rig follows, Undo restores, a restart keeps it', async () => {
  // Beside the walk, whose own map the hand map must leave alone.
  await jointsPage();
  await dropWalk();
  await page.evaluate((t) => __studio.loadClipFile('german.bvh', t), testData(UNNAMED).toString('utf8'));
  await page.waitForFunction(() => __studio.clips[__studio.activeIdx]?.name === 'german');
  await idle();
  const auto = await maps();
  assert.deepEqual(Object.keys(auto.rules), ['Hips'], 'the naming rules know none of the other names');

  await pick('LeftHand', '(none)');
  const first = await maps();
  assert.equal(first.rigSlots.LeftHand, undefined);
  assert.equal(first.current.LeftHand, undefined);
  await pick('RightHand', 'Unterarm_rechts');
  await pick('LeftUpLeg', 'Oberschenkel_rechts');
  const second = await maps();
  assert.equal(second.rigSlots.RightHand, 'Unterarm_rechts', 'a joint may fill two slots');
  assert.equal(second.rigSlots.RightForeArm, 'Unterarm_rechts');
  assert.equal(second.rigSlots.LeftUpLeg, 'Oberschenkel_rechts');
  assert.deepEqual(second.override, second.current);
  const shownRows = await rows();
  assert.deepEqual(shownRows.RightHand, { joint: 'Unterarm_rechts', note: null }, 'a slot set by hand has no note');
  assert.equal(shownRows.RightForeArm.joint, 'Unterarm_rechts');

  await page.evaluate(() => __studio.doUndo());
  await idle();
  const undone = await maps();
  assert.equal(undone.rigSlots.LeftUpLeg, auto.rigSlots.LeftUpLeg);
  assert.equal(undone.rigSlots.RightHand, 'Unterarm_rechts');
  assert.equal((await rows()).LeftUpLeg.joint, auto.named.LeftUpLeg);

  await page.click('#source-joints-reset');
  await page.waitForFunction(() => __studio.sourceJoints.override === null);
  await idle();
  assert.deepEqual((await maps()).rigSlots, auto.rigSlots);
  await page.evaluate(() => __studio.doUndo());
  await idle();
  const kept = await maps();
  assert.deepEqual(kept.rigSlots, undone.rigSlots);

  await page.evaluate(async () => (await import('./studio/takes/session.mjs')).flushSession());
  ({ page } = await restartStudio(context, page, session.base));
  await page.evaluate(() => __studio._restored);
  await page.evaluate(() => __studio.selectClip(__studio.clips.findIndex((c) => c.name === 'german')));
  await openSourceJoints();
  const restarted = await maps();
  assert.deepEqual(restarted.override, kept.override);
  assert.deepEqual(restarted.rigSlots, kept.rigSlots);
  assert.equal((await rows()).RightHand.joint, 'Unterarm_rechts');
  const others = await page.evaluate(() => __studio.clips.map((c) => [c.name, c.jointMap]));
  assert.deepEqual(others.find(([name]) => name === WALK.replace('.bvh', ''))[1], null);
});

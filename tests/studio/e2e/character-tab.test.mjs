// The Character tab: the FIT report and its thresholds, the Bone mapping rows with "(none)" and
// Reset to auto, the Bones switch's lines, the forced T-pose switch, a real character with
// unnamed bones mapped by hand (checked against the command line's --map), and the window's
// controls staying usable beside the open panel at small window sizes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { dropFiles, recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';
import { packGlb, REPO, testData } from '../support/fixtures.mjs';

const CLI = join(REPO, 'build/cli/takeforge-cli');
const UNNAMED = join(REPO, '../shared/data/characters/RiggedFigure_khronos_UNNAMED_joints.glb');
// 21 of the 22 body slots found once recognition has run (13 by the naming rules alone).
const WALK = 'cmu131_01_3dsmax_walk_startstop.bvh';
// 21 body slots found.
const OTHER_WALK = 'dme_cmu_skeleton_walk_120fps.bvh';
// The page draws from float matrices; the command line prints doubles.
const FLOAT_TOLERANCE = 2e-5;

const session = studioForFile();

// A fresh page on the Character tab, its notices recorded.
async function characterTab() {
  const opened = await session.open();
  const { page } = opened;
  await page.waitForFunction(() => __studio.character !== null);
  await page.click('[data-side-tab="character"]');
  // The retargeted pose alone: the floor steps, which build over several frames, stay off.
  await page.evaluate(async () => {
    (await import('./studio/core/settings.mjs')).cleanState.floorMode = 'off';
  });
  await recordNotices(page);
  return opened;
}

// ---------------------------------------------------------------------------------------------
// Fixtures: a skeleton-only GLB and a BVH take, each from a list of named joints.

// A figure facing +Z with its left on +X, in metres: [name, parent, world position].
function figure() {
  const joints = [
    ['Hips', null, [0, 0.95, 0]],
    ['Spine', 'Hips', [0, 1.05, 0]],
    ['Spine1', 'Spine', [0, 1.18, 0]],
    ['Spine2', 'Spine1', [0, 1.32, 0]],
    ['Neck', 'Spine2', [0, 1.48, 0]],
    ['Head', 'Neck', [0, 1.55, 0]],
    ['HeadTop_End', 'Head', [0, 1.7, 0]],
  ];
  for (const [side, x] of [['Left', 1], ['Right', -1]]) {
    joints.push(
      [`${side}Shoulder`, 'Spine2', [0.05 * x, 1.42, 0]],
      [`${side}Arm`, `${side}Shoulder`, [0.17 * x, 1.42, 0]],
      [`${side}ForeArm`, `${side}Arm`, [0.44 * x, 1.42, 0]],
      [`${side}Hand`, `${side}ForeArm`, [0.7 * x, 1.42, 0]],
      [`${side}UpLeg`, 'Hips', [0.1 * x, 0.92, 0]],
      [`${side}Leg`, `${side}UpLeg`, [0.1 * x, 0.5, 0]],
      [`${side}Foot`, `${side}Leg`, [0.1 * x, 0.08, -0.02]],
      [`${side}Toe`, `${side}Foot`, [0.1 * x, 0, 0.12]],
    );
  }
  return joints;
}

// The figure with the named joints given names no classification knows.
function renamed(joints, names) {
  const to = new Map(names.map((n, i) => [n, `jnt_${i}`]));
  return joints.map(([name, parent, p]) => [to.get(name) ?? name, to.get(parent) ?? parent, p]);
}

function skeletonGlb(joints) {
  const index = new Map(joints.map(([name], i) => [name, i]));
  const nodes = joints.map(([name, parent, p]) => {
    const base = parent === null ? [0, 0, 0] : joints[index.get(parent)][2];
    return { name, translation: p.map((v, k) => v - base[k]) };
  });
  joints.forEach(([, parent], i) => {
    if (parent === null) return;
    const node = nodes[index.get(parent)];
    (node.children ??= []).push(i);
  });
  return packGlb({
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: joints.flatMap(([, parent], i) => (parent === null ? [i] : [])) }],
    nodes,
    buffers: [{ byteLength: 4 }],
  }, Buffer.alloc(4));
}

// A one-frame take of the joints (in centimetres), each with an End Site where it has no child.
function takeOf(joints) {
  const lines = ['HIERARCHY'];
  let channels = 0;
  const write = ([name, parent, p], depth) => {
    const pad = '  '.repeat(depth);
    const base = parent === null ? [0, 0, 0] : joints.find(([n]) => n === parent)[2];
    const offset = p.map((v, k) => ((v - base[k]) * 100).toFixed(3)).join(' ');
    lines.push(`${pad}${parent === null ? 'ROOT' : 'JOINT'} ${name}`, `${pad}{`, `${pad}  OFFSET ${offset}`);
    if (parent === null) {
      lines.push(`${pad}  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation`);
      channels += 6;
    } else {
      lines.push(`${pad}  CHANNELS 3 Zrotation Xrotation Yrotation`);
      channels += 3;
    }
    const children = joints.filter(([, par]) => par === name);
    for (const child of children) write(child, depth + 1);
    if (!children.length) lines.push(`${pad}  End Site`, `${pad}  {`, `${pad}    OFFSET 0 5 0`, `${pad}  }`);
    lines.push(`${pad}}`);
  };
  write(joints[0], 0);
  lines.push('MOTION', 'Frames: 2', 'Frame Time: 0.0333333');
  const row = Array.from({ length: channels }, (_, i) => (i === 1 ? '95' : '0')).join(' ');
  lines.push(row, row);
  return `${lines.join('\n')}\n`;
}

// ---------------------------------------------------------------------------------------------

async function useGlb(page, bytes, name) {
  await page.evaluate(async ({ base64, name: n }) => {
    const model = await __studio.loadGLB(Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0)));
    __studio.useCharacter(model, n, model.skinnedMeshes);
  }, { base64: bytes.toString('base64'), name });
  await page.waitForFunction((n) => __studio.character?.name === n, name);
  // The selector names the character a script installed, as it names a chosen file.
  const select = await page.evaluate(() => {
    const sel = document.getElementById('char-sel');
    return sel.options[sel.selectedIndex].textContent;
  });
  assert.equal(select, name);
}

// The FIT card as shown: its lines, whether it is amber, and whether Bone mapping is open.
function fitCard(page) {
  return page.evaluate(() => {
    const report = document.getElementById('fit-report');
    const strong = report.querySelector('strong');
    return {
      lines: report.innerText.split('\n'),
      amber: strong ? getComputedStyle(strong).color === 'rgb(240, 180, 76)' : null,
      open: document.getElementById('bone-mapping').open,
    };
  });
}

// A take dropped as text or bytes, waited for until it is selected with its skeleton built.
async function dropTake(page, name, content) {
  await dropFiles(page, [typeof content === 'string' ? { name, text: content } : { name, bytes: content }]);
  await page.waitForFunction((n) => __studio.clips[__studio.activeIdx]?.name === n && __studio.rig !== null,
    name.replace(/\.bvh$/, ''));
}

const sixUnknown = ['LeftToe', 'RightToe', 'LeftShoulder', 'RightShoulder', 'LeftHand', 'RightHand'];

test('the FIT report counts the character alone, turns amber below 16 body bones and opens Bone mapping', async () => {
  const { page } = await characterTab();
  await useGlb(page, skeletonGlb(renamed(figure(), sixUnknown)), 'Sixteen');
  // No take, no fingers on either side: two lines, green, the mapping section still closed.
  assert.deepEqual(await fitCard(page), {
    lines: ['Character: 16 / 22 body bones mapped', 'Load a clip to check its joints.'],
    amber: false,
    open: false,
  });
  const rows = await page.evaluate(() => [...document.querySelectorAll('#mapping-rows select')].map((s) => s.dataset.slot));
  assert.equal(rows.length, 52);
  assert.deepEqual(rows.slice(0, 3), ['Hips', 'Spine', 'Spine1']);
  assert.equal(rows[22], 'LeftHandThumb1');
  const hipsChoices = await page.evaluate(() => [...document.querySelector('#mapping-rows select[data-slot="Hips"]').options]
    .slice(0, 3).map((o) => [o.value, o.textContent]));
  assert.deepEqual(hipsChoices, [['-1', '(none)'], ['0', 'Hips'], ['1', 'Spine']]);

  // A character that comes in with 15 opens the section by itself.
  await useGlb(page, skeletonGlb(renamed(figure(), [...sixUnknown, 'Neck'])), 'Fifteen');
  assert.deepEqual(await fitCard(page), {
    lines: ['Character: 15 / 22 body bones mapped', 'Load a clip to check its joints.', 'Check Bone mapping below.'],
    amber: true,
    open: true,
  });

  // Back at 16 the report is green again; the section is never closed by it.
  await useGlb(page, skeletonGlb(renamed(figure(), sixUnknown)), 'Sixteen');
  assert.deepEqual(await fitCard(page), {
    lines: ['Character: 16 / 22 body bones mapped', 'Load a clip to check its joints.'],
    amber: false,
    open: true,
  });

  // "(none)" drops the slot from the map: 15 of 22, amber, with the hint.
  await page.selectOption('#mapping-rows select[data-slot="Neck"]', '-1');
  assert.deepEqual(await fitCard(page), {
    lines: ['Character: 15 / 22 body bones mapped', 'Load a clip to check its joints.', 'Check Bone mapping below.'],
    amber: true,
    open: true,
  });
  assert.equal(await page.evaluate(() => 'Neck' in __studio.character.slotToBone), false);

  // Any bone is accepted for any slot, the same bone twice included.
  const head = await page.evaluate(() => __studio.character.bones.indexOf('Head'));
  await page.selectOption('#mapping-rows select[data-slot="Neck"]', String(head));
  assert.deepEqual(await fitCard(page), {
    lines: ['Character: 16 / 22 body bones mapped', 'Load a clip to check its joints.'],
    amber: false,
    open: true,
  });
  assert.deepEqual(await page.evaluate(() => [__studio.character.slotToBone.Neck, __studio.character.slotToBone.Head]),
    [head, head]);
});

test('setForceTpose switches the character between the forced T-pose and its authored bind', async () => {
  const { page } = await characterTab();
  // Arms hanging down: the T-pose raises them. No take is loaded yet, so the character shows its
  // bind.
  const hanging = figure().map(([n, parent, p]) => {
    const m = /^(Left|Right)(Arm|ForeArm|Hand)$/.exec(n);
    if (!m) return [n, parent, p];
    const drop = { Arm: 0, ForeArm: 0.27, Hand: 0.53 }[m[2]];
    return [n, parent, [p[0] > 0 ? 0.17 : -0.17, 1.42 - drop, 0]];
  });
  assert.equal(await page.evaluate(() => __studio.rig), null);
  await useGlb(page, skeletonGlb(hanging), 'Hanging');
  const handHeight = () => page.evaluate(() => __studio.characterBones().find((b) => b.slot === 'LeftHand').position[1]);
  assert.equal(await page.evaluate(() => __studio.character.tpose), true);
  const tposed = await handHeight();
  assert.equal(await page.evaluate(() => __studio.setForceTpose(false)), 'authored');
  assert.equal(await page.evaluate(() => __studio.character.tpose), false);
  const authored = await handHeight();
  assert.equal(await page.evaluate(() => __studio.setForceTpose(true)), true);
  assert.ok(Math.abs((await handHeight()) - tposed) < 1e-6);
  assert.ok(tposed - authored > 0.4, `${authored} → ${tposed}`);

  // Off, the next imported rig keeps its authored bind.
  await page.evaluate(() => __studio.setForceTpose(false));
  await useGlb(page, skeletonGlb(hanging), 'Hanging again');
  assert.equal(await page.evaluate(() => __studio.character.tpose), false);
  assert.equal(await page.evaluate(() => __studio.setForceTpose(true)), true);
});

test('a take with 13 body joints is a bad fit even for a fully mapped character; 14 is not', async () => {
  const { page } = await characterTab();
  await useGlb(page, skeletonGlb(figure()), 'Full');
  const keep = new Set(['Hips', 'Spine', 'Neck', 'Head', 'LeftArm', 'LeftForeArm', 'LeftHand',
    'RightArm', 'RightForeArm', 'RightHand', 'LeftUpLeg', 'LeftLeg', 'LeftFoot']);
  // Joints are dropped by joining each kept joint to its nearest kept ancestor.
  const only = (names) => {
    const all = figure();
    const byName = new Map(all.map((j) => [j[0], j]));
    const keptParent = (parent) => {
      let p = parent;
      while (p !== null && !names.has(p)) p = byName.get(p)[1];
      return p;
    };
    return all.filter(([n]) => names.has(n)).map(([n, parent, p]) => [n, keptParent(parent), p]);
  };
  await page.evaluate(() => { document.getElementById('bone-mapping').open = false; });
  await dropTake(page, 'thirteen.bvh', takeOf(only(keep)));
  assert.deepEqual(await fitCard(page), {
    lines: ['Character: 22 / 22 body bones mapped', 'Clip: 13 / 22 body joints found', 'Check Bone mapping below.'],
    amber: true,
    open: true,
  });
  await page.evaluate(() => { document.getElementById('bone-mapping').open = false; });
  await dropTake(page, 'fourteen.bvh', takeOf(only(new Set([...keep, 'RightUpLeg']))));
  assert.deepEqual(await fitCard(page), {
    lines: ['Character: 22 / 22 body bones mapped', 'Clip: 14 / 22 body joints found'],
    amber: false,
    open: false,
  });
});

test('Reset to auto brings back the automatic map and where the bones are drawn', async () => {
  const { page } = await characterTab();
  await useGlb(page, skeletonGlb(figure()), 'Full');
  await dropTake(page, WALK, testData(WALK));
  // A well-mapped take leaves the section as it was.
  await page.evaluate(() => { document.getElementById('bone-mapping').open = true; });
  await page.evaluate(() => { __studio.setPlaying(false); __studio.frame = 120; });
  const drawn = () => page.evaluate(() => __studio.characterBones());
  const before = await drawn();
  const auto = await page.evaluate(() => __studio.character.slotToBone);

  const hand = await page.evaluate(() => __studio.character.bones.indexOf('LeftForeArm'));
  await page.selectOption('#mapping-rows select[data-slot="LeftHand"]', String(hand));
  await page.selectOption('#mapping-rows select[data-slot="LeftForeArm"]', '-1');
  const edited = await drawn();
  assert.notDeepEqual(edited, before, 'the edits re-posed the character');

  await page.evaluate(() => { window.__notices.length = 0; });
  await page.click('#mapping-reset');
  await waitForNotice(page, 'Bone mapping reset');
  assert.deepEqual(await page.evaluate(() => __studio.character.slotToBone), auto);
  assert.deepEqual(await drawn(), before);
  assert.equal(await page.$eval('#mapping-rows select[data-slot="LeftHand"]', (s) => s.value),
    String(auto.LeftHand));
  assert.equal(await page.getAttribute('#mapping-reset', 'title'), 'Reset bone overrides back to auto-map');
});

test('the Bones switch shows green lines from every bone to its parent bone, drawn through the body', async () => {
  const { page } = await characterTab();
  await useGlb(page, skeletonGlb(figure()), 'Full');
  const lines = () => page.evaluate(() => {
    const object = __studio.scene.getObjectByName('TakeforgeBoneLines');
    return object && {
      visible: object.visible,
      inCharacter: object.parent === __studio.character.group,
      colour: `#${object.material.color.getHexString()}`,
      opacity: object.material.opacity,
      depthTest: object.material.depthTest,
      segments: __studio.boneLines.length,
    };
  });
  const switches = () => page.evaluate(() => __studio.showSwitches);
  assert.deepEqual(await switches(), { body: true, bones: false, source: true });
  const hidden = await lines();
  assert.equal(hidden.visible, false);
  // A prop in the character's hands.
  await page.evaluate(async () => {
    const THREE = await import('three');
    const prop = new THREE.Mesh(new THREE.BoxGeometry(0.1, 0.1, 0.1), new THREE.MeshBasicMaterial());
    prop.name = 'held prop';
    prop.userData.prop = true;
    __studio.character.group.add(prop);
  });

  // Body off with Bones off turns Bones on; Bones off afterwards leaves both off. The prop stays.
  await page.click('[data-show="body"]');
  assert.deepEqual(await switches(), { body: false, bones: true, source: true });
  assert.equal(await page.evaluate(() => __studio.character.group.getObjectByName('held prop').visible), true);
  // 23 joints, one root: 22 lines.
  assert.deepEqual(await lines(), {
    visible: true, inCharacter: true, colour: '#3ec46d', opacity: 0.95, depthTest: false, segments: 22,
  });
  // Each line runs from a parent bone to its child as the frame shows them.
  const [first] = await page.evaluate(() => __studio.boneLines);
  const at = await page.evaluate(() => {
    const { model } = __studio.character;
    const e = (node) => [...model.nodes[node].matrix.elements.slice(12, 15)];
    const [parent, child] = model.handle.boneLinks;
    return [e(parent), e(child)];
  });
  for (let k = 0; k < 2; k += 1) {
    for (let i = 0; i < 3; i += 1) assert.ok(Math.abs(first[k][i] - at[k][i]) < 1e-6, `${first} vs ${at}`);
  }
  await page.click('[data-show="bones"]');
  assert.deepEqual(await switches(), { body: false, bones: false, source: true });
  assert.equal((await lines()).visible, false);
  // A new character keeps the switches: its lines are built hidden.
  await page.click('[data-show="bones"]');
  await useGlb(page, skeletonGlb(renamed(figure(), ['LeftToe'])), 'Again');
  assert.equal((await lines()).visible, true);
  await page.click('[data-show="body"]');
  await page.click('[data-show="bones"]');
  assert.deepEqual(await switches(), { body: true, bones: false, source: true });
});

// Slot → world position of every slot-mapped bone per frame, from the command line.
function cliFrames(take, frames, character, map) {
  const out = execFileSync(CLI, ['retarget', join(REPO, 'tests/data', take), character, '--frames', frames, '--map', map]);
  return new Map(out.toString().trim().split('\n').map((line) => {
    const { frame, character: slots } = JSON.parse(line);
    return [frame, slots];
  }));
}

test('a real character with unnamed bones, mapped by hand until the FIT report is green, follows the take as the command line maps it', {
  skip: (!existsSync(UNNAMED) && 'no shared characters') || (!existsSync(CLI) && 'no CLI built'),
}, async () => {
  const { page } = await characterTab();
  await dropTake(page, OTHER_WALK, testData(OTHER_WALK));
  await page.evaluate(() => __studio.setPlaying(false));
  await page.evaluate(() => { document.getElementById('bone-mapping').open = false; });
  await useGlb(page, readFileSync(UNNAMED), 'RiggedFigure');
  const before = await fitCard(page);
  assert.equal(before.amber, true);
  assert.equal(before.open, true);
  assert.ok(before.lines.includes('Check Bone mapping below.'));

  // The file's joints by glTF node: torso 2, 11, 12; neck 19, 20; legs 7–10 and 3–6; arms 16–18
  // and 13–15 (the left side at +X).
  const byNode = {
    Hips: 2, Spine: 11, Spine1: 12, Neck: 19, Head: 20,
    LeftUpLeg: 7, LeftLeg: 8, LeftFoot: 9, LeftToe: 10,
    RightUpLeg: 3, RightLeg: 4, RightFoot: 5, RightToe: 6,
    LeftArm: 16, LeftForeArm: 17, LeftHand: 18,
    RightArm: 13, RightForeArm: 14, RightHand: 15,
  };
  const names = await page.evaluate(() => {
    const { boneNodes, boneNames } = __studio.character.model.handle;
    return Object.fromEntries(boneNodes.map((node, i) => [node, [i, boneNames[i]]]));
  });
  for (const slot of Object.keys(byNode)) {
    await page.selectOption(`#mapping-rows select[data-slot="${slot}"]`, String(names[byNode[slot]][0]));
  }
  // Whatever the classification guessed beyond these is cleared the same way.
  const extra = await page.evaluate((mine) => Object.keys(__studio.character.slotToBone).filter((s) => !mine.includes(s)), Object.keys(byNode));
  for (const slot of extra) await page.selectOption(`#mapping-rows select[data-slot="${slot}"]`, '-1');
  const after = await fitCard(page);
  assert.equal(after.amber, false, after.lines.join(' | '));
  assert.equal(after.lines[0], 'Character: 19 / 22 body bones mapped');

  const map = [
    ...Object.entries(byNode).map(([slot, node]) => `${slot}=${names[node][1]}`),
    ...extra.map((slot) => `${slot}=`),
  ].join(',');
  const want = cliFrames(OTHER_WALK, '0:270:90', UNNAMED, map);
  const shown = [];
  for (const frame of [0, 90, 180, 270]) {
    await page.evaluate((f) => { __studio.frame = f; }, frame);
    const got = Object.fromEntries((await page.evaluate(() => __studio.characterBones())).map((b) => [b.slot, b.position]));
    assert.deepEqual(Object.keys(got).sort(), Object.keys(want.get(frame)).sort());
    for (const [slot, p] of Object.entries(want.get(frame))) {
      const d = Math.hypot(got[slot][0] - p[0], got[slot][1] - p[1], got[slot][2] - p[2]);
      assert.ok(d < FLOAT_TOLERANCE, `frame ${frame} ${slot}: ${got[slot]} vs ${p}`);
    }
    shown.push(got);
  }
  // The limbs follow the take: the feet and hands move between the frames.
  for (const slot of ['LeftFoot', 'RightFoot', 'LeftHand', 'RightHand']) {
    assert.ok(Math.hypot(...shown[1][slot].map((v, i) => v - shown[0][slot][i])) > 0.05, slot);
  }
});

// ---------------------------------------------------------------------------------------------
// Small windows: every control of the toolbar, transport and range row is the topmost element at
// its centre, beside the open panel and the folded one.

const CONTROLS = [
  '#scene-menu-btn', '#side-fold', '#load-bvh', '#undo-btn', '#split-btn', '#mirror-btn', '#remove-btn',
  '#play-btn', '#speed', '#time-label', '#trim-in', '#trim-out',
  '#set-in', '#set-out', '#label-range', '#clear-range',
];

test('toolbar, transport and range controls stay visible and clickable at small window sizes', async () => {
  const { page } = await characterTab();
  await page.evaluate(() => __studio.setSideTab('character'));
  for (const [width, height, folded] of [[720, 480, false], [720, 480, true], [800, 600, false], [1380, 860, false]]) {
    await page.setViewportSize({ width, height });
    await page.evaluate((f) => __studio.setCleanFolded(f), folded);
    const hidden = await page.evaluate((selectors) => selectors.filter((selector) => {
      const control = document.querySelector(selector);
      const box = control.getBoundingClientRect();
      if (box.width <= 0 || box.height <= 0) return true;
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return true;
      const top = document.elementFromPoint(x, y);
      return !(top && (top === control || control.contains(top)));
    }), CONTROLS);
    assert.deepEqual(hidden, [], `${width} × ${height}${folded ? ', panel folded' : ''}`);
  }
});

test('the rail keeps the selected take in sight', async () => {
  const { page } = await characterTab();
  await page.setViewportSize({ width: 720, height: 480 });
  for (let i = 0; i < 6; i += 1) await dropTake(page, `short${i}.bvh`, takeOf(figure()));
  const inSight = () => page.evaluate(() => {
    const list = document.getElementById('rail-list');
    const card = list.querySelector('.take-card.selected');
    const a = card.getBoundingClientRect();
    const b = list.getBoundingClientRect();
    return a.top >= b.top - 1 && a.bottom <= b.bottom + 1;
  });
  assert.equal(await inSight(), true);
  await page.evaluate(() => __studio.selectClip(0));
  assert.equal(await inSight(), true);
});

test('keypoint archives are refused by name through __studio as by a drop', async () => {
  const { page, errors } = await characterTab();
  const takes = await page.evaluate(() => __studio.clips.length);
  await page.evaluate(() => { window.__notices.length = 0; });
  await page.evaluate(() => __studio.loadNpzFile('Poses.NPZ', new Uint8Array([0x50, 0x4b])));
  await waitForNotice(page, 'Poses.NPZ: Takeforge opens .bvh motion files');
  assert.equal(await page.evaluate(() => __studio.openPath('nowhere/keys.npz', 'keys.npz')), null);
  await waitForNotice(page, 'keys.npz: Takeforge opens .bvh motion files');
  await page.evaluate(() => __studio.clearNpz());
  assert.equal(await page.evaluate(() => __studio.clips.length), takes);
  assert.deepEqual(errors, []);
});

// The selected take's source skeleton on the stage: stick lines, their colours, their motion,
// the Source switch, grounding of real files, and the card thumbnails.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { studioForFile } from '../support/browser.mjs';
import { REPO, testData } from '../support/fixtures.mjs';

const session = studioForFile();

const loadData = (page, file) => page.evaluate(
  ([n, t]) => __studio.loadClipFile(n, t),
  [file, testData(file).toString('utf8')],
);

// The stick lines as drawn: end points per stick, and the node indexes the rig names for them.
function sticks(page) {
  return page.evaluate(() => {
    const lines = __studio.srcDisplay.getObjectByName('TakeforgeSourceSticks');
    const rig = __studio.rig;
    return {
      visible: lines.visible,
      points: [...lines.geometry.attributes.position.array],
      ends: [...rig.sticks()],
      rigPositions: [...rig.positions()],
    };
  });
}

test('each stick takes the colour of its upper joint at both ends, opaque and depth-tested', async () => {
  const cases = [
    ['dme_cmu_skeleton_walk_120fps.bvh', {
      LeftShoulder: 'e8443a', LeftArm: 'e8443a', LeftForeArm: 'e8443a', LeftHand: 'e8443a',
      RightArm: '3a8fe8', RightHand: '3a8fe8',
      Hips: '9aa3b0', Spine: '9aa3b0', LeftUpLeg: '9aa3b0', RightLeg: '9aa3b0', Neck: '9aa3b0',
    }],
    ['biovision_spec_example_2frames.bvh', {
      LeftCollar: 'e8443a', LeftUpArm: 'e8443a', LeftLowArm: 'e8443a',
      RightCollar: '3a8fe8', RightUpArm: '3a8fe8', RightLowArm: '3a8fe8',
      Chest: '9aa3b0', LeftUpLeg: '9aa3b0', RightLowLeg: '9aa3b0', Head: '9aa3b0',
    }],
  ];
  const { page, context } = await session.open();
  for (const [file, want] of cases) {
    await loadData(page, file);
    const drawn = await page.evaluate(async () => {
      const THREE = await import('three');
      const lines = __studio.srcDisplay.getObjectByName('TakeforgeSourceSticks');
      const { material } = lines;
      const colors = lines.geometry.attributes.color;
      const names = __studio.rig.nodeNames;
      const ends = __studio.rig.sticks();
      const hex = (i) => new THREE.Color(colors.getX(i), colors.getY(i), colors.getZ(i)).getHexString();
      const byUpperJoint = {};
      for (let s = 0; s < ends.length / 2; s += 1) {
        const pair = [hex(2 * s), hex(2 * s + 1)];
        (byUpperJoint[names[ends[2 * s]]] ??= new Set()).add(pair.join('/'));
      }
      return {
        byUpperJoint: Object.fromEntries(Object.entries(byUpperJoint).map(([k, v]) => [k, [...v]])),
        material: [material.transparent, material.opacity, material.depthTest, material.vertexColors],
      };
    });
    for (const [joint, color] of Object.entries(want)) {
      assert.deepEqual(drawn.byUpperJoint[joint], [`${color}/${color}`], `${file}: ${joint}`);
    }
    assert.deepEqual(drawn.material, [false, 1, true, true], file);
  }
  await context.close();
});

test('the sticks follow the skeleton while the take plays', async () => {
  const { page, context } = await session.open({ clock: true });
  await loadData(page, 'dme_cmu_skeleton_walk_120fps.bvh');
  await page.clock.runFor(50);
  const first = await sticks(page);
  const firstFrame = await page.evaluate(() => __studio.frame);
  await page.clock.runFor(500);
  const later = await sticks(page);
  const laterFrame = await page.evaluate(() => __studio.frame);
  assert.ok(laterFrame > firstFrame + 30, `frames ${firstFrame} -> ${laterFrame}`);

  // Each segment runs between the world positions of its stick's two joints.
  for (const shown of [first, later]) {
    shown.ends.forEach((node, i) => {
      for (let axis = 0; axis < 3; axis += 1) {
        assert.equal(shown.points[i * 3 + axis], shown.rigPositions[node * 3 + axis], `end ${i} axis ${axis}`);
      }
    });
  }
  const moved = first.points.reduce((most, v, i) => Math.max(most, Math.abs(v - later.points[i])), 0);
  assert.ok(moved > 0.1, `the figure moved ${moved} m`);
  await context.close();
});

test('the Source switch hides the sticks, also of takes selected while it is off', async () => {
  const { page, context } = await session.open();
  await page.click('[data-side-tab="character"]');
  const card = () => page.evaluate(() => ({
    characters: [...document.querySelectorAll('#char-sel option')].map((o) => [o.textContent, o.value]),
    show: [...document.querySelectorAll('[data-show]')].map((b) => [b.textContent, b.getAttribute('aria-pressed')]),
  }));
  assert.deepEqual(await card(), {
    characters: [['Mannequin', ''], ['Vire', 'vita']],
    show: [['Body', 'true'], ['Bones', 'false'], ['Source', 'true']],
  });

  await loadData(page, 'biovision_spec_example_2frames.bvh');
  const source = page.locator('[data-show="source"]');
  await source.click();
  assert.equal(await source.getAttribute('aria-pressed'), 'false');
  assert.equal((await sticks(page)).visible, false);
  await loadData(page, 'dme_rest_pose_1frame_24fps.bvh');
  assert.equal((await sticks(page)).visible, false, 'a new take follows the switch');
  await source.click();
  assert.equal(await source.getAttribute('aria-pressed'), 'true');
  assert.equal((await sticks(page)).visible, true);
  await context.close();
});

// A take stands on its typical lowest point: over the sampled frames (at most about 300),
// the median of the shown figure's lowest point is the floor. Single frames may dip below
// it (a foot through the floor at the start of a walk) or lift off it.
test('every test take is shown standing on the floor, on the left of the character', async () => {
  const files = readdirSync(join(REPO, 'tests/data')).filter((f) => f.endsWith('.bvh'));
  assert.ok(files.length >= 10);
  const { page, errors, context } = await session.open();
  for (const file of files) {
    await loadData(page, file);
    const shown = await page.evaluate(() => {
      __studio.setPlaying(false);
      const lines = __studio.srcDisplay.getObjectByName('TakeforgeSourceSticks');
      const { numFrames } = __studio.clips[__studio.activeIdx].data;
      const step = Math.max(1, Math.floor(numFrames / 300));
      const lows = [];
      let finite = true;
      let tallest = 0;
      for (let f = 0; f < numFrames; f += step) {
        __studio.frame = f;
        const heights = [...lines.geometry.attributes.position.array].filter((_, i) => i % 3 === 1);
        finite &&= heights.every(Number.isFinite);
        lows.push(Math.min(...heights));
        tallest = Math.max(tallest, Math.max(...heights) - Math.min(...heights));
      }
      lows.sort((a, b) => a - b);
      const mid = lows.length >> 1;
      const median = lows.length % 2 ? lows[mid] : (lows[mid - 1] + lows[mid]) / 2;
      return {
        median, finite, tallest, x: __studio.srcDisplay.position.x, visible: __studio.srcDisplay.visible,
      };
    });
    assert.ok(Math.abs(shown.median) < 1e-4, `${file}: median lowest point at ${shown.median} m`);
    assert.ok(shown.finite && shown.tallest > 0.1, `${file}: ${JSON.stringify(shown)}`);
    assert.deepEqual([shown.x, shown.visible], [-0.62, true], file);
  }
  assert.equal(await page.evaluate(() => __studio.clips.length), files.length);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a take is framed once when it becomes selected, and only ever from further back', async () => {
  const { page, context } = await session.open({ clock: true });
  const camera = () => page.evaluate(() => __studio._camera);
  const start = await camera();
  // This figure stands 2 m in front of the origin in its file: the camera turns to it.
  await loadData(page, 'biovision_spec_example_2frames.bvh');
  await page.clock.runFor(50);
  const first = await camera();
  await page.evaluate(() => { __studio.setPlaying(false); __studio.frame = 0; });
  const { points } = await sticks(page);
  const zs = points.filter((_, i) => i % 3 === 2);
  assert.ok(Math.abs(first.target[2] - (Math.min(...zs) + Math.max(...zs)) / 2) < 1e-3, JSON.stringify(first));
  assert.ok(first.r >= start.r);

  // Selecting it again right after leaves the camera where the user put it, even this close.
  await page.mouse.move(400, 300);
  for (let i = 0; i < 20; i += 1) await page.mouse.wheel(0, -100);
  const zoomed = await camera();
  assert.equal(zoomed.r, 0.8);
  await page.evaluate(() => __studio.selectClip(0));
  await page.clock.runFor(50);
  assert.deepEqual(await camera(), zoomed);

  // A Z-up file lies on the floor, scaled by its small height in Y: far too long for the view.
  await loadData(page, 'makehuman_walk1_loop_Zup_24fps.bvh');
  await page.clock.runFor(50);
  const framed = await camera();
  assert.ok(framed.r > zoomed.r + 1, `distance ${zoomed.r} -> ${framed.r}`);
  assert.deepEqual([framed.theta, framed.phi], [start.theta, start.phi]);

  // Back to the small figure: the camera may turn to it but does not come closer.
  await page.evaluate(() => __studio.selectClip(0));
  await page.clock.runFor(50);
  assert.equal((await camera()).r, framed.r);
  await context.close();
});

test('card thumbnails show the take in the accent colour and keep their rig', async () => {
  const { page, context } = await session.open();
  await loadData(page, 'cmu131_01_3dsmax_walk_startstop.bvh');
  await loadData(page, 'biovision_spec_example_2frames.bvh');
  const thumbnails = () => page.evaluate(() => [...document.querySelectorAll('.take-thumb')].map((canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let inked = 0;
    let accent = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] === 0) continue;
      inked += 1;
      const near = (k, v) => Math.abs(data[i + k] - v) <= 6;
      if (data[i + 3] > 200 && near(0, 0x4f) && near(1, 0xd6) && near(2, 0xa3)) accent += 1;
    }
    return { inked, accent, size: [canvas.width, canvas.height], shown: [canvas.clientWidth, canvas.clientHeight] };
  }));
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  for (const thumb of await thumbnails()) {
    assert.ok(thumb.accent > 50 && thumb.inked < thumb.size[0] * thumb.size[1] / 2, JSON.stringify(thumb));
    // Cards of the hidden grid have no shown size yet and take the default one.
    const base = thumb.shown[0] > 0 ? thumb.shown : [140, 50];
    assert.deepEqual(thumb.size, base.map((v) => Math.round(v * ratio)));
  }
  // The take store keeps one thumbnail rig per motion: selecting the take again reuses it.
  const keptRig = await page.evaluate(async () => {
    const { thumbnailOf } = await import('./studio/takes/take-store.mjs');
    const clip = __studio.clips[0];
    const none = () => { throw new Error('no thumbnail kept for the take'); };
    const { rig } = thumbnailOf(clip.data, none);
    __studio.selectClip(0);
    return [thumbnailOf(clip.data, none).rig === rig, rig.isDeleted()];
  });
  assert.deepEqual(keptRig, [true, false]);
  await page.evaluate(() => __studio.setPage('library'));
  const grid = (await thumbnails()).slice(2);
  assert.ok(grid.every((t) => t.shown[0] > 140 && t.accent > 50), JSON.stringify(grid));
  await context.close();
});

test('display steps run around the one engine call in their fixed order, the mascot\'s frame() last', async () => {
  const { page, context } = await session.open();
  await loadData(page, 'dme_cmu_skeleton_walk_120fps.bvh');
  await page.evaluate(async () => {
    __studio.setPlaying(false);
    const { registerDisplayStep } = await import('./studio/stage/refresh.mjs');
    const engine = await (await import('./studio/core/engine-client.mjs')).loadEngine();
    window.__log = [];
    const rootY = () => (__studio.rig ? __studio.rig.positions()[1] : null);
    const poseCall = engine.refreshFrame;
    engine.refreshFrame = (...args) => {
      window.__log.push(['engine', null]);
      return poseCall(...args);
    };
    const positions = ['faceKeys', 'sticks', 'character', 'floorDisplay', 'propHolds', 'boneLines', 'partner', 'frameShown'];
    for (const position of positions) {
      registerDisplayStep(position, ({ frame }) => window.__log.push([position, frame, rootY()]));
    }
    window.__mascotHook = { frame: () => window.__log.push(['mascot', null]) };
  });
  const refreshed = (how) => page.evaluate((h) => {
    window.__log = [];
    if (h === 'frame 60') __studio.frame = 60;
    else __studio.refreshFrame();
    return window.__log.map(([step]) => step);
  }, how);

  const withTake = ['faceKeys', 'engine', 'sticks', 'character', 'floorDisplay', 'propHolds', 'boneLines', 'partner', 'mascot', 'frameShown'];
  assert.deepEqual(await refreshed('frame 60'), withTake);
  // The skeleton is posed by the engine call: at 60 only after it.
  const log = await page.evaluate(() => window.__log);
  const at = (step) => log.find(([s]) => s === step);
  assert.equal(at('faceKeys')[1], 60);
  assert.notEqual(at('faceKeys')[2], at('sticks')[2], 'the sticks step sees the new pose');

  // Without a take: no skeleton, so neither sticks nor floor display; the character stands at rest.
  await page.evaluate(() => document.getElementById('remove-btn').click());
  assert.deepEqual(await refreshed('refresh'),
    ['faceKeys', 'engine', 'character', 'propHolds', 'boneLines', 'partner', 'mascot', 'frameShown']);
  await context.close();
});

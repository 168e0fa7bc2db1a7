// The clean panel on a loaded take: its result lines, recipe changes with their undo, plant
// edits on the FEET lane, the speed change, the floor switches and read-out, and the side tabs.
// Each case opens its own page and loads the takes it works on.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';
import { bvhText, testData } from '../support/fixtures.mjs';

const WALK = 'dme_cmu_skeleton_walk_120fps.bvh';
const RAW_STEPS = 'dme_footcontact_RAW_30fps.bvh';

const session = studioForFile();
// The page of the running case.
let page;

// A fresh studio page for the case, its notices recorded from the start, with the mannequin in
// place of the start-up figure: a character arriving later would move the footprints.
async function fresh(options) {
  ({ page } = await session.open(options));
  await recordNotices(page);
  await page.waitForFunction(() => __studio.character?.name === 'Mannequin');
}

const load = (name, text) => page.evaluate(([n, t]) => __studio.loadClipFile(n, t), [name, text]);

// A fresh page with the walk loaded, selected and its feet fixed.
async function withWalk(options) {
  await fresh(options);
  await load('walk.bvh', testData(WALK).toString('utf8'));
}

// What the panel shows: each result line's text and colour class, and the switches' states.
const panel = () => page.evaluate(() => {
  const line = (id) => {
    const el = document.querySelector(`[data-result="${id}"]`);
    return el.hidden ? null : { text: el.textContent, kind: el.classList[1] };
  };
  const checked = (name) => document.querySelector(`[data-switch="${name}"] [aria-checked="true"]`)?.dataset.value;
  return {
    fixFeet: line('fixFeet'),
    smooth: line('smooth'),
    makeLoop: line('makeLoop'),
    retime: line('retime'),
    switches: {
      fixFeet: checked('fixFeet'), smooth: checked('smooth'), floor: checked('floor'),
    },
    empty: getComputedStyle(document.getElementById('clean-empty')).display !== 'none',
  };
});

const takeState = () => page.evaluate(() => {
  const clip = __studio.clips[__studio.activeIdx];
  return {
    text: clip.data.text(),
    base: clip.recipeBase ? clip.recipeBase.text() : null,
    recipe: clip.recipe,
    post: clip.recipePost,
    edits: clip.contactEdits,
    contacts: clip.contacts,
  };
});

// The lane's blocks as [side, a, b, removed].
const laneBlocks = () => page.evaluate(() => [...document.querySelectorAll('#tl-contacts .tl-contact')]
  .map((el) => [el.dataset.side, Number(el.dataset.a), Number(el.dataset.b), el.classList.contains('removed')]));

test('with no take the panel says how to start', async () => {
  await fresh();
  assert.equal((await panel()).empty, true);
});

test('a take without feet loads with fixing off and the error in the warning colour', async () => {
  await fresh();
  await load('nofeet.bvh', bvhText({ declared: 20 }));
  const shown = await panel();
  assert.deepEqual(shown.fixFeet, { text: 'No feet found or invalid clip timing', kind: 'error' });
  assert.equal(shown.switches.fixFeet, 'off');
  assert.equal(shown.empty, false);
  assert.equal(await page.textContent('#foot-notice'),
    'Missing left and right ankle mapping. Import a BVH with ankle and toe joints to review that footwork.');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('[data-result="fixFeet"]')).color),
    'rgb(240, 180, 76)');
});

test('a walk loads with its feet fixed, the plants and slide shown, and its plants on the FEET lane', async () => {
  await fresh();
  await load('walk.bvh', testData(WALK).toString('utf8'));
  const shown = await panel();
  assert.equal(shown.switches.fixFeet, 'on');
  assert.equal(shown.switches.smooth, 'off');
  assert.equal(shown.fixFeet.kind, 'changed');
  const { contacts } = await takeState();
  const n = contacts.L.length + contacts.R.length;
  assert.match(shown.fixFeet.text, new RegExp(`^${n} plants · slide \\d+\\.\\d% → \\d+\\.\\d%$`));
  const blocks = await laneBlocks();
  assert.deepEqual(blocks, [
    ...contacts.L.map(([a, b]) => ['L', a, b, false]),
    ...contacts.R.map(([a, b]) => ['R', a, b, false]),
  ]);
  assert.equal(await page.isVisible('#tl-contacts'), true);
  assert.equal(await page.isVisible('#foot-notice'), false, 'the walk has ankles and toes');
});

test('smoothing on then both passes off returns the take to its base exactly and drops the base', async () => {
  await withWalk();
  const loaded = await takeState();
  await page.click('[data-switch="smooth"] [data-value="on"]');
  await page.waitForFunction(() => !__studio.cleanBusy);
  const smoothed = await takeState();
  assert.deepEqual(smoothed.recipe, { fixFeet: true, smooth: true, smoothStrength: 30 });
  assert.notEqual(smoothed.text, loaded.text);
  assert.match((await panel()).smooth.text, /^Smoothed 30% · \d+ fast frames kept$|^On\. The motion is already steady here\.$/);

  await page.evaluate(() => __studio.setRecipe({ smooth: false }));
  await waitForNotice(page, 'Smooth jitter off.');
  await page.evaluate(() => __studio.setRecipe({ fixFeet: false }));
  await waitForNotice(page, 'Stop the feet sliding off.');
  const plain = await takeState();
  assert.equal(plain.text, loaded.base, 'the motion is the base as loaded');
  assert.equal(plain.base, null);
  assert.deepEqual(plain.recipe, { fixFeet: false, smooth: false, smoothStrength: 30 });
  const shown = await panel();
  assert.equal(shown.fixFeet, null);
  assert.equal(shown.smooth, null);
  assert.deepEqual([shown.switches.fixFeet, shown.switches.smooth], ['off', 'off']);

  // Undo brings the fixed feet back, with their base.
  await page.evaluate(() => __studio.doUndo());
  const undone = await takeState();
  assert.equal(undone.text, loaded.text);
  assert.equal(undone.base, loaded.base);
  assert.equal((await panel()).switches.fixFeet, 'on');
});

test('two changes asked for at once run one after the other, each with its own undo', async () => {
  await withWalk();
  const loaded = await takeState();
  const busy = await page.evaluate(() => {
    __studio.setRecipe({ smooth: true, smoothStrength: 40 });
    const run = __studio.setRecipe({ smoothStrength: 60 });
    const dimmed = document.getElementById('clean-pane').classList.contains('busy');
    return run.then(() => dimmed);
  });
  assert.equal(busy, true, 'the panel is busy from the first request');
  assert.deepEqual((await takeState()).recipe, { fixFeet: true, smooth: true, smoothStrength: 60 });
  assert.equal(await page.evaluate(() => document.getElementById('clean-pane').classList.contains('busy')), false);
  await page.evaluate(() => __studio.doUndo());
  assert.equal((await takeState()).recipe.smoothStrength, 40);
  await page.evaluate(() => __studio.doUndo());
  assert.equal((await takeState()).text, loaded.text);
});

test('an undo asked for while a change is being made undoes that change once it is made', async () => {
  await withWalk();
  const loaded = await takeState();
  await page.evaluate(() => {
    __studio.setRecipe({ smooth: true });
    return __studio.doUndo();
  });
  await page.waitForFunction(() => !__studio.cleanBusy);
  const undone = await takeState();
  assert.equal(undone.text, loaded.text);
  assert.deepEqual(undone.recipe, loaded.recipe);
  assert.equal((await panel()).smooth, null);
});

test('doFixFeet and doSmooth turn their pass on, smoothing at the slider strength', async () => {
  await withWalk();
  const loaded = await takeState();
  await page.evaluate(() => __studio.setRecipe({ fixFeet: false }));
  await page.evaluate(() => __studio.doFixFeet());
  const fixed = await takeState();
  assert.equal(fixed.text, loaded.text, 'fixed from the take as loaded again');
  assert.equal(fixed.base, loaded.base);
  await page.fill('#smooth-strength', '45');
  await page.evaluate(() => __studio.doSmooth());
  assert.deepEqual((await takeState()).recipe, { fixFeet: true, smooth: true, smoothStrength: 45 });
  assert.equal((await panel()).switches.smooth, 'on');
  await page.evaluate(async () => {
    await __studio.doUndo();
    await __studio.doUndo();
    await __studio.doUndo();
  });
  assert.equal((await takeState()).text, loaded.text);
});

test('the Strength slider shows the take\'s strength while it smooths, else the one smoothing would start with', async () => {
  const index = (name) => page.evaluate((n) => __studio.clips.findIndex((c) => c.name === n), name);
  await fresh();
  await load('nofeet.bvh', bvhText({ declared: 20 }));
  await load('walk.bvh', testData(WALK).toString('utf8'));
  const strength = () => page.evaluate(() => [
    document.getElementById('smooth-strength').value, document.getElementById('smooth-strength-label').textContent,
  ]);
  await page.evaluate(() => __studio.setRecipe({ smooth: true, smoothStrength: 80 }));
  assert.deepEqual(await strength(), ['80', '80%']);
  await page.evaluate((i) => __studio.selectClip(i), await index('nofeet'));
  assert.deepEqual(await strength(), ['30', '30%']);
  await page.evaluate((i) => __studio.selectClip(i), await index('walk'));
  assert.deepEqual(await strength(), ['80', '80%']);
  await page.evaluate(() => __studio.doUndo());
  assert.deepEqual(await strength(), ['30', '30%']);
});

test('the Strength slider only stores its value while smoothing is off; released while on, it recomputes', async () => {
  await withWalk();
  const loaded = await takeState();
  await page.fill('#smooth-strength', '55');
  assert.equal(await page.textContent('#smooth-strength-label'), '55%');
  assert.equal(await page.evaluate(() => __studio.cleanState.strengths.smooth), 55);
  assert.equal(await page.evaluate(() => __studio.cleanBusy), false);
  assert.deepEqual(await takeState(), loaded);

  await page.click('[data-switch="smooth"] [data-value="on"]');
  await page.waitForFunction(() => !__studio.cleanBusy);
  assert.equal((await takeState()).recipe.smoothStrength, 55, 'the switch takes the stored strength');
  await page.fill('#smooth-strength', '70');
  await page.waitForFunction(() => !__studio.cleanBusy && __studio.clips[__studio.activeIdx].recipe.smoothStrength === 70);
  const report = (await panel()).smooth.text;
  assert.match(report, /^Smoothed 70% · \d+ fast frames kept$/);
  await waitForNotice(page, report);
  await page.evaluate(() => { __studio.doUndo(); __studio.doUndo(); });
  assert.equal((await takeState()).text, loaded.text);
});

test('a plant removed on the FEET lane is recomputed without it, drawn dashed, and undone', async () => {
  await withWalk();
  const loaded = await takeState();
  const [, a, b] = (await laneBlocks()).find(([side]) => side === 'L');
  await page.click(`#tl-contacts .tl-contact[data-side="L"][data-a="${a}"]:not(.removed)`);
  await waitForNotice(page, `Plant removed: left foot, frames ${a}–${b}. Undo takes it back.`);
  const edited = await takeState();
  assert.deepEqual(edited.edits, { L: [{ a, b, on: false }], R: [] });
  assert.equal(edited.contacts, null, 'the lane shows the live detection');
  assert.notEqual(edited.text, loaded.text, 'fix feet ran again without the plant');
  assert.deepEqual(await page.evaluate(() => __studio.removedPlants()), [['L', a, b]]);
  const blocks = await laneBlocks();
  assert.ok(blocks.some(([s, x, y, removed]) => s === 'L' && x === a && y === b && removed));
  assert.ok(!blocks.some(([s, x, , removed]) => s === 'L' && x === a && !removed));

  await page.evaluate(() => __studio.doUndo());
  const undone = await takeState();
  assert.equal(undone.text, loaded.text);
  assert.deepEqual(undone.edits, { L: [], R: [] });
  assert.deepEqual(await page.evaluate(() => __studio.removedPlants()), []);
  assert.ok((await laneBlocks()).some(([s, x, , removed]) => s === 'L' && x === a && !removed));
});

test('a removed block clicked again restores the plant and leaves no edit behind', async () => {
  await withWalk();
  const [, a, b] = (await laneBlocks()).find(([side]) => side === 'R');
  await page.evaluate(([x, y]) => __studio.editContacts('R', x, y, false), [a, b]);
  await page.click(`#tl-contacts .tl-contact.removed[data-a="${a}"]`);
  await waitForNotice(page, `Plant added: right foot, frames ${a}–${b}. Undo takes it back.`);
  assert.deepEqual((await takeState()).edits, { L: [], R: [] });
});

test('a drag over empty lane shorter than the shortest plant adds nothing', async () => {
  await withWalk();
  const box = await page.locator('#tl-contacts').boundingBox();
  const F = await page.evaluate(() => __studio.clips[__studio.activeIdx].data.numFrames);
  // Plants are at least 15 frames at 120 fps: drag over 3.
  const x = box.x + box.width * 0.999;
  const shortest = Math.ceil(0.12 * 120);
  await page.mouse.move(x, box.y + 2);
  await page.mouse.down();
  await page.mouse.move(x - (3 / (F - 1)) * box.width, box.y + 2);
  await page.mouse.up();
  await waitForNotice(page, `Drag across at least ${shortest} frames to add a plant`);
  assert.deepEqual((await takeState()).edits, { L: [], R: [] });
});

test('a drag over empty lane long enough adds a plant of the foot of that row', async () => {
  await withWalk();
  const box = await page.locator('#tl-contacts').boundingBox();
  const F = await page.evaluate(() => __studio.clips[__studio.activeIdx].data.numFrames);
  const lowerRow = box.y + box.height * 0.75;
  const xOf = (f) => box.x + (f / (F - 1)) * box.width;
  // Inside the first gap of at least 20 frames between the right foot's plants (its swing).
  const right = (await laneBlocks()).filter(([side]) => side === 'R');
  const gap = right.findIndex(([, , b], i) => right[i + 1] && right[i + 1][1] - b > 20);
  assert.ok(gap >= 0);
  const [from, to] = [right[gap][2] + 3, right[gap + 1][1] - 3];
  await page.mouse.move(xOf(to), lowerRow);
  await page.mouse.down();
  await page.mouse.move(xOf(from), lowerRow, { steps: 4 });
  await page.mouse.up();
  const edits = await page.waitForFunction(() => !__studio.cleanBusy
    && __studio.clips[__studio.activeIdx].contactEdits.R.length === 1
    && __studio.clips[__studio.activeIdx].contactEdits.R[0]);
  const { a, b, on } = await edits.jsonValue();
  assert.ok(Math.abs(a - from) <= 1 && Math.abs(b - to) <= 1 && on, `added ${a}–${b}`);
  await waitForNotice(page, `Plant added: right foot, frames ${a}–${b}. Undo takes it back.`);
  await page.evaluate(() => __studio.doUndo());
  assert.deepEqual((await takeState()).edits, { L: [], R: [] });
});

test('footprints stand under the plants: a removed plant becomes a wireframe in the same place, and comes back', async () => {
  await withWalk();
  await page.evaluate(() => { __studio.setPlaying(false); __studio.frame = 0; });
  await page.waitForFunction(() => !__studio.footprintsPlacing && __studio.footprints.length > 0);
  const shown = await page.evaluate(() => __studio.footprints);
  const plants = (prints) => prints.map(({ side, a, b, removed }) => [side, a, b, removed]);
  // The plants detected on the take's frames as they are now: the lane shows those the recipe
  // found on the frames as loaded until a plant is edited.
  const detected = await page.evaluate(async () => {
    const { detectedPlants } = await import('./studio/stage/contacts.mjs');
    const { L, R } = detectedPlants(__studio.clips[__studio.activeIdx]);
    return [...L.map(([a, b]) => ['L', a, b, false]), ...R.map(([a, b]) => ['R', a, b, false])];
  });
  assert.deepEqual(plants(shown), detected, 'one footprint for each plant of the take');
  // Successive plants of one foot stand apart on the floor: a walk moves on.
  const left = shown.filter((p) => p.side === 'L');
  assert.ok(Math.hypot(left[1].x - left[0].x, left[1].z - left[0].z) > 0.3);

  // The one under the playhead is drawn stronger.
  const [first] = left;
  await page.evaluate((f) => { __studio.frame = f; }, first.a);
  const opacities = await page.evaluate(() => __studio.footprints.filter((p) => p.side === 'L').map((p) => p.opacity));
  assert.deepEqual(opacities, left.map((p, i) => (i === 0 ? 0.85 : 0.32)));

  await page.evaluate(([a, b]) => __studio.editContacts('L', a, b, false), [first.a, first.b]);
  const removed = (await page.evaluate(() => __studio.footprints)).find((p) => p.removed);
  assert.deepEqual([removed.side, removed.a, removed.b, removed.wireframe, removed.opacity],
    ['L', first.a, first.b, true, 0.55]);
  assert.ok(Math.hypot(removed.x - first.x, removed.z - first.z) < 0.05, 'in the same place');
  await page.evaluate(() => __studio.doUndo());
  await page.waitForFunction(() => !__studio.footprints.some((p) => p.removed));

  await page.click('[data-switch="footprints"] [data-value="off"]');
  await page.evaluate(() => __studio.refreshFrame());
  assert.deepEqual(await page.evaluate(() => __studio.footprints), []);
  await page.click('[data-switch="footprints"] [data-value="on"]');
  await page.evaluate(() => __studio.refreshFrame());
  assert.equal((await page.evaluate(() => __studio.footprints)).length, shown.length);
});

test('clicking a footprint removes its plant', async () => {
  await withWalk();
  await page.evaluate(() => { __studio.setPlaying(false); __studio.setSideTab('clean'); });
  await page.waitForFunction(() => !__studio.footprintsPlacing && __studio.footprints.length > 0);
  // Seen from above, the footprint under the view's centre is the one clicked.
  const hit = await page.evaluate(async () => {
    const THREE = await import('three');
    const prints = __studio.scene.getObjectByName('footprints').children;
    const canvas = document.getElementById('view3d');
    const box = canvas.getBoundingClientRect();
    const cam = __studio._viewCamera;
    for (const mesh of prints) {
      const p = mesh.getWorldPosition(new THREE.Vector3()).project(cam);
      if (Math.abs(p.x) < 0.9 && Math.abs(p.y) < 0.9) {
        return { ...mesh.userData, x: box.left + ((p.x + 1) / 2) * box.width, y: box.top + ((1 - p.y) / 2) * box.height };
      }
    }
    return null;
  });
  assert.ok(hit, 'a footprint in view');
  await page.mouse.click(hit.x, hit.y);
  const side = hit.side === 'L' ? 'left' : 'right';
  await waitForNotice(page, `Plant removed: ${side} foot, frames ${hit.a}–${hit.b}. Undo takes it back.`);
  await page.evaluate(() => __studio.doUndo());
});

// Texels of a mask (w × h) set where no texel of `reference` within `r` texels across or down is.
function strayTexels(mask, reference, [w, h], r) {
  let stray = 0;
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      if (!mask[y * w + x]) continue;
      let near = false;
      for (let v = Math.max(0, y - r); v <= Math.min(h - 1, y + r) && !near; v += 1) {
        for (let u = Math.max(0, x - r); u <= Math.min(w - 1, x + r) && !near; u += 1) near = reference[v * w + u];
      }
      if (!near) stray += 1;
    }
  }
  return stray;
}

// Where two coverage masks disagree by more than the width of an edge: texels one covers with
// nothing of the other near, or leaves open with all of the other around them. Two rasterisers
// (or antialiasing on and off) differ only within a texel or two of an edge.
const EDGE_TEXELS = 2;
function disagreement(a, b, size) {
  const not = (mask) => mask.map((v) => !v);
  return strayTexels(a, b, size, EDGE_TEXELS) + strayTexels(b, a, size, EDGE_TEXELS)
    + strayTexels(not(a), not(b), size, EDGE_TEXELS) + strayTexels(not(b), not(a), size, EDGE_TEXELS);
}

test('a filled footprint is drawn as its sole outline: the drawing covers what the outline covers', async () => {
  await withWalk({ drawing: true });
  // Looked at from straight above, framed on one footprint's outline with a margin: what the
  // studio draws for it against the outline's own shape filled, texel by texel, on a black view
  // of nothing else; rendered with antialiasing off and on. The outline turned heel to toe is
  // compared too, as a footprint drawn wrong.
  await page.evaluate(() => __studio.setPlaying(false));
  await page.waitForFunction(() => !__studio.footprintsPlacing && __studio.footprints.some((p) => !p.removed));
  const size = [64, 128];
  const renders = await page.evaluate(async ([width, height]) => {
    const THREE = await import('three');
    const { scene } = __studio;
    const print = scene.getObjectByName('footprints').children.find((mesh) => !mesh.userData.removed);
    print.updateWorldMatrix(true, false);
    const box = new THREE.Box3().setFromBufferAttribute(print.geometry.attributes.position).expandByScalar(0.05);
    const camera = new THREE.OrthographicCamera(box.min.x, box.max.x, box.max.y, box.min.y, -1, 1);
    // The camera sits on the footprint, in its own frame, facing its top.
    camera.matrixAutoUpdate = false;
    camera.matrix.copy(print.matrixWorld).multiply(new THREE.Matrix4().makeScale(1, 1, -1));
    camera.matrixWorld.copy(camera.matrix);
    camera.matrixWorldInverse.copy(camera.matrixWorld).invert();
    const outlineOf = (turn) => {
      const view = new THREE.Scene();
      const mesh = new THREE.Mesh(print.geometry, new THREE.MeshBasicMaterial({ side: THREE.DoubleSide }));
      mesh.matrixAutoUpdate = false;
      mesh.matrix.copy(print.matrixWorld).multiply(turn);
      view.add(mesh);
      return view;
    };
    const outline = outlineOf(new THREE.Matrix4());
    const turned = outlineOf(new THREE.Matrix4().makeScale(1, -1, 1));
    const hidden = scene.children.filter((child) => child.visible && child.name !== 'footprint-batch');
    const background = scene.background;
    hidden.forEach((child) => { child.visible = false; });
    scene.background = null;
    try {
      return [false, true].map((antialias) => {
        const canvas = Object.assign(document.createElement('canvas'), { width, height });
        const renderer = new THREE.WebGLRenderer({ canvas, antialias });
        const covered = (view) => {
          renderer.render(view, camera);
          const gl = renderer.getContext();
          const pixels = new Uint8Array(width * height * 4);
          gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
          return Array.from({ length: width * height }, (_, i) => pixels[4 * i] + pixels[4 * i + 1] + pixels[4 * i + 2] > 30);
        };
        try {
          return { antialias, outline: covered(outline), turned: covered(turned), drawn: covered(scene) };
        } finally {
          renderer.dispose();
        }
      });
    } finally {
      hidden.forEach((child) => { child.visible = true; });
      scene.background = background;
    }
  }, size);
  for (const { antialias, outline, turned, drawn } of renders) {
    const label = `antialiasing ${antialias ? 'on' : 'off'}`;
    const inside = outline.filter(Boolean).length;
    assert.ok(inside > outline.length / 3, `${label}: the outline fills most of its box (${inside} of ${outline.length})`);
    assert.equal(disagreement(drawn, outline, size), 0, `${label}: drawn and outline differ only along the edge`);
    assert.ok(disagreement(turned, outline, size) > 0, `${label}: the outline turned heel to toe is told apart`);
  }
});

test('2× keeps the frames at half the frame time, is recorded for replay and shown', async () => {
  await withWalk();
  // A factor that gives no readable frame time (a script's) changes nothing.
  const unchanged = await takeState();
  await page.evaluate(() => __studio.doRetime(0));
  assert.deepEqual(await takeState(), unchanged);
  const before = await page.evaluate(() => {
    const { data } = __studio.clips[__studio.activeIdx];
    return { F: data.numFrames, ft: data.frameTime };
  });
  await page.click('[data-retime="2"]');
  const seconds = ((before.F * before.ft) / 2).toFixed(1);
  await waitForNotice(page, `Speed ×2 — clip is now ${seconds}s (use this on takes tracked at 0.5×)`);
  const after = await page.evaluate(() => {
    const { data } = __studio.clips[__studio.activeIdx];
    return { F: data.numFrames, ft: data.frameTime };
  });
  assert.equal(after.F, before.F);
  assert.ok(Math.abs(after.ft - before.ft / 2) < 1e-6);
  assert.deepEqual((await takeState()).post, [{ op: 'retime', k: 2 }]);
  assert.deepEqual((await panel()).retime, { text: `Speed ×2; the clip is now ${seconds} s.`, kind: 'changed' });
  // Smoothing turned on afterwards replays the speed change after it.
  await page.evaluate(() => __studio.setRecipe({ smooth: true }));
  const replayed = await page.evaluate(() => __studio.clips[__studio.activeIdx].data.frameTime);
  assert.ok(Math.abs(replayed - before.ft / 2) < 1e-6);
});

test('Apply under Make it loop loops the take with the stored blend, reports the seam and reads Apply again', async () => {
  await withWalk();
  await page.fill('#loop-blend', '0.5');
  assert.equal(await page.textContent('#loop-blend-label'), '0.50 s');
  const postBefore = (await takeState()).post;
  const framesBefore = await page.evaluate(() => __studio.clips[__studio.activeIdx].data.numFrames);
  await page.click('#loop-apply');
  await page.waitForFunction(() => document.querySelector('[data-result="makeLoop"]').textContent !== '');
  const line = (await panel()).makeLoop;
  assert.equal(line.kind, 'changed');
  assert.match(line.text, /^Loop seam \d+\.\d → \d+\.\d % of body height; \d+ frames blended\.$/);
  await page.waitForFunction(() => !document.getElementById('loop-apply').disabled);
  assert.equal(await page.textContent('#loop-apply'), 'Apply again');
  // The loop of N blended frames keeps F − N of them and drops the N − 1 first.
  const framesAfter = await page.evaluate(() => __studio.clips[__studio.activeIdx].data.numFrames);
  const dropped = framesBefore - framesAfter - 1;
  assert.deepEqual((await takeState()).post, [...postBefore, { op: 'makeLoop', blend: 0.5, crop: null, dropped }]);
});

test('floor Off hides the jump threshold and empties the read-out; On shows it again', async () => {
  await withWalk();
  await page.click('[data-switch="floor"] [data-value="off"]');
  assert.equal(await page.isVisible('#jumps-row'), false);
  assert.equal(await page.evaluate(() => __studio.cleanState.floorMode), 'off');
  await page.evaluate(() => __studio.refreshFrame());
  assert.equal(await page.textContent('#floor-live'), '');
  await page.click('[data-switch="floor"] [data-value="on"]');
  assert.equal(await page.isVisible('#jumps-row'), true);
  assert.equal(await page.evaluate(() => __studio.cleanState.floorMode), 'guard');
  await page.fill('#jumps-above', '35');
  assert.equal(await page.textContent('#jumps-above-label'), '35 cm');
  assert.equal(await page.evaluate(() => __studio.cleanState.airCm), 35);
});

test('the floor read-out shows what the frame call left in lastGround', async () => {
  await withWalk();
  const shown = await page.evaluate(() => {
    const readout = () => document.getElementById('floor-live').textContent;
    __studio.refreshFrame();
    const ground = __studio.lastGround;
    return { ground, text: readout() };
  });
  const { floorReadout } = await import('../../../studio/clean/readouts.mjs');
  assert.equal(shown.text, floorReadout(shown.ground));
});

test('the Clean, Character and Export tabs show their panes and the choice is stored', async () => {
  await fresh();
  await page.evaluate(() => __studio.setSideTab('export'));
  assert.equal(await page.isVisible('#clean-pane'), false);
  assert.equal(await page.evaluate(() => localStorage.getItem('takeforge.sideTab')), 'export');
  await page.click('[data-side-tab="clean"]');
  assert.equal(await page.isVisible('#clean-pane'), true);
  // A name that is none of the three opens the Clean tab rather than an empty panel.
  await page.evaluate(() => __studio.setSideTab('export'));
  await page.evaluate(() => __studio.setSideTab('settings'));
  assert.equal(await page.isVisible('#clean-pane'), true);
  assert.equal(await page.getAttribute('[data-side-tab="clean"]', 'aria-selected'), 'true');
  assert.equal(await page.evaluate(() => localStorage.getItem('takeforge.sideTab')), 'clean');
});

test('a stored tab that is not one of the three opens the Clean tab', async () => {
  await fresh();
  await page.evaluate(() => localStorage.setItem('takeforge.sideTab', 'settings'));
  await page.reload();
  await page.waitForFunction(() => window.__studio !== undefined);
  assert.equal(await page.isVisible('#clean-pane'), true);
  assert.equal(await page.getAttribute('[data-side-tab="clean"]', 'aria-selected'), 'true');
});

test('smoothing below the strength it needs says so', async () => {
  await fresh();
  await load('steps.bvh', testData(RAW_STEPS).toString('utf8'));
  await page.evaluate(() => __studio.setRecipe({ smooth: true, smoothStrength: 5 }));
  assert.deepEqual((await panel()).smooth, { text: 'On, but no change at 5 %; try at least 8 %.', kind: 'none' });
});

test('after a loop the plant edits follow the frames, and a recipe change shows the looped take\'s plants', async () => {
  await fresh();
  await load('walk-loop.bvh', testData(WALK).toString('utf8'));
  await page.evaluate(() => __studio.setPlaying(false));
  await page.fill('#loop-blend', '0.5');
  const F = await page.evaluate(() => __studio.clips[__studio.activeIdx].data.numFrames);
  // A plant past the frames the loop drops (a blend of 0.5 s drops 59 frames at 120 fps).
  const [, a, b] = (await laneBlocks()).find(([side, x]) => side === 'L' && x >= 60);
  await page.evaluate(([x, y]) => __studio.editContacts('L', x, y, false), [a, b]);
  const fixReport = (await panel()).fixFeet.text;

  await page.evaluate(() => __studio.runAdjust('makeLoop'));
  const looped = await page.evaluate(() => __studio.clips[__studio.activeIdx].data.numFrames);
  const dropped = F - looped - 1;
  assert.deepEqual(await page.evaluate(() => __studio.removedPlants()), [['L', a - dropped, b - dropped]]);
  assert.ok((await laneBlocks()).some(([s, x, y, removed]) => s === 'L' && x === a - dropped && y === b - dropped && removed));

  // Fixing the feet runs on the take before the loop, with the plant removed there.
  await page.evaluate(() => __studio.setRecipe({ smooth: true, smoothStrength: 35 }));
  assert.equal((await panel()).fixFeet.text, fixReport);
  const blocks = await laneBlocks();
  assert.ok(blocks.some(([, , , removed]) => !removed));
  assert.ok(blocks.every(([, x, y]) => x >= 0 && y < looped), `plants within the ${looped} frames: ${JSON.stringify(blocks)}`);
  await page.evaluate(() => __studio.refreshFrame());
  const prints = (await page.evaluate(() => __studio.footprints)).map(({ side, a: x, b: y, removed }) => [side, x, y, removed]);
  assert.deepEqual(blocks, prints);
});

test('footprints are placed a few at a time over displayed frames, paused too, the shown frame kept', async () => {
  await fresh();
  await load('startstop.bvh', testData('cmu131_01_3dsmax_walk_startstop.bvh').toString('utf8'));
  await page.evaluate(() => { __studio.setPlaying(false); __studio.frame = 300; });
  // The floor's curve built too: until then each frame grounds the character anew.
  await page.waitForFunction(() => !__studio.footprintsPlacing && __studio.footprints.length > 0
    && __studio.groundBuilding === null);
  const whole = await page.evaluate(() => __studio.footprints);
  const { counts, poses } = await page.evaluate(async () => {
    const { startedEngine } = await import('./studio/core/engine-client.mjs');
    const engine = startedEngine();
    const place = engine.footprints;
    // Each placing call outlasts a frame's budget, as a long take's would: one call per frame.
    engine.footprints = (...args) => {
      const until = performance.now() + 30;
      while (performance.now() < until);
      return place(...args);
    };
    const pose = () => JSON.stringify([
      __studio.scene.getObjectByName('TakeforgeSourceSticks').geometry.attributes.position.array,
      __studio.characterBones(),
    ]);
    const switchTo = (value) => document.querySelector(`[data-switch="footprints"] [data-value="${value}"]`).click();
    const seen = { counts: [], poses: [pose()] };
    try {
      switchTo('off');
      switchTo('on');
      while (__studio.footprintsPlacing) {
        seen.counts.push(__studio.footprints.length);
        seen.poses.push(pose());
        await new Promise(requestAnimationFrame);
      }
    } finally {
      engine.footprints = place;
    }
    seen.poses.push(pose());
    return seen;
  });
  // Some were shown before the rest were placed.
  assert.ok(counts.length > 0, 'all placed in the frame of the change');
  assert.ok(counts.every((n, i) => n > 0 && n < whole.length && (i === 0 || n >= counts[i - 1])), `${counts}`);
  assert.deepEqual(await page.evaluate(() => __studio.footprints), whole);
  assert.ok(poses.every((p) => p === poses[0]), 'each frame shows the shown frame, not a plant\'s');
});

// The Export tab on a loaded take: the BVH and Blender files with their names, contents and
// refusals, and the GLB on the character checked with three.js's own glTF loader against the
// bones the studio shows. Each case opens its own page and loads the takes it exports.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { gunzipSync } from 'node:zlib';
import validator from 'gltf-validator';
import { recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';
import { repeatedRows, REPO, testData } from '../support/fixtures.mjs';

const STEPS = 'dme_footcontact_RAW_30fps.bvh';
const STEPS_TEXT = testData(STEPS).toString('utf8');
// three.js's examples, served beside the page only for these tests: the page's import map
// resolves their `three` to the studio's own build.
const THREE_EXAMPLES = join(REPO, 'node_modules/three/examples/');

const session = studioForFile();
// The page of the running case, and the errors it has shown.
let page;
let errors;

// A fresh page on the Export tab that records its notices and downloads, and serves three.js's
// examples.
async function exportPage() {
  ({ page, errors } = await session.open({
    beforeLoad: (p) => p.route('**/three-examples/**', (route) => {
      const path = new URL(route.request().url()).pathname.replace(/^.*\/three-examples\//, '');
      return route.fulfill({ path: join(THREE_EXAMPLES, path) });
    }),
  }));
  await recordNotices(page);
  // Every download the page starts, as {name, type, text}: read from the link the studio clicks,
  // before the click hands it to the browser.
  await page.evaluate(() => {
    window.__downloads = [];
    const click = HTMLAnchorElement.prototype.click;
    HTMLAnchorElement.prototype.click = function clickAndRecord() {
      if (this.download) window.__downloads.push({ name: this.download, href: this.href });
      return click.call(this);
    };
  });
  await page.evaluate(() => __studio.setSideTab('export'));
}

const downloads = () => page.evaluate(() => window.__downloads.map(({ name }) => name));

// The last download's name, MIME type and text.
const lastDownload = () => page.evaluate(async () => {
  const { name, href } = window.__downloads.at(-1);
  const blob = await (await fetch(href)).blob();
  return { name, type: blob.type, text: await blob.text() };
});

async function setRange(a, b) {
  await page.evaluate(([inText, outText]) => {
    for (const [id, value] of [['trim-in', inText], ['trim-out', outText]]) {
      const field = document.getElementById(id);
      field.value = value;
      field.dispatchEvent(new Event('input'));
    }
  }, [String(a), String(b)]);
}

// The selected take's motion rows a..b as the engine slices them.
const sliced = (a, b) => page.evaluate(([from, to]) => {
  const part = __studio.clips[__studio.activeIdx].data.slice(from, to);
  const text = part.text();
  part.delete();
  return text;
}, [a, b]);

const takeFrames = () => page.evaluate(() => __studio.clips[__studio.activeIdx].data.numFrames);

async function loadTake(fileName, text) {
  await page.evaluate(([n, t]) => __studio.loadClipFile(n, t), [fileName, text]);
  await page.evaluate(() => __studio.setPlaying(false));
}

// A fresh page with the steps take loaded and selected.
async function withSteps() {
  await exportPage();
  await loadTake(STEPS, STEPS_TEXT);
}

async function selectTake(name) {
  await page.evaluate((n) => __studio.selectClip(__studio.clips.findIndex((c) => c.name === n)), name);
  await page.evaluate(() => __studio.setPlaying(false));
}

async function useCharacterNamed(value, name) {
  await page.evaluate(([v, n]) => {
    if (__studio.character?.name === n) return;
    const select = document.getElementById('char-sel');
    select.value = v;
    select.dispatchEvent(new Event('change'));
  }, [value, name]);
  await page.waitForFunction((n) => __studio.character?.name === n, name, { timeout: 60_000 });
}

test('the header names the selected take and the summary shows its range', async () => {
  await exportPage();
  const shown = () => page.evaluate(() => ({
    name: document.getElementById('export-clip-name').textContent,
    trim: document.getElementById('trim-info').textContent,
  }));
  assert.deepEqual(await shown(), { name: 'no clip selected', trim: '' });
  await loadTake(STEPS, STEPS_TEXT);
  const F = await takeFrames();
  assert.deepEqual(await shown(), { name: 'dme_footcontact_RAW_30fps', trim: `full clip · ${F} frames` });
  await setRange(3, 12);
  assert.equal((await shown()).trim, 'trimmed 3–12 · 10 frames');
});

test('BVH file: the trimmed frames under the take name and range', async () => {
  await withSteps();
  const F = await takeFrames();
  const cases = [
    { range: [0, F - 1], a: 0, b: F - 1 },
    { range: [5, 20], a: 5, b: 20 },
    { range: [9, 9], a: 9, b: 9 },
    { range: [-4, F + 50], a: 0, b: F - 1 },
    // An empty OUT counts as 0.
    { range: [0, ''], a: 0, b: 0 },
  ];
  for (const { range, a, b } of cases) {
    await setRange(...range);
    await page.click('#export-btn');
    const file = await lastDownload();
    const n = b - a + 1;
    assert.deepEqual(
      { name: file.name, type: file.type },
      { name: `dme_footcontact_RAW_30fps_trim_${a}-${b}.bvh`, type: 'text/plain' },
      String(range),
    );
    assert.equal(file.text, await sliced(a, b), String(range));
    assert.match(file.text, new RegExp(`\nFrames: ${n}\n`));
    await waitForNotice(page, `Exported ${n} frames`);
  }
});

test('Blender: a script that carries the trimmed BVH', async () => {
  await withSteps();
  await setRange(4, 30);
  const file = await page.evaluate(() => __studio.exportBlender());
  assert.equal(file.fileName, 'dme_footcontact_RAW_30fps_blender.py');
  assert.equal(file.mime, 'text/x-python');
  assert.equal(file.message, 'Blender script saved — open it in Blender’s Scripting tab and press Run');
  await waitForNotice(page, file.message);
  const saved = await lastDownload();
  assert.deepEqual([saved.name, saved.type, saved.text], [file.fileName, 'text/x-python', file.text]);
  const lines = file.text.split('\n');
  assert.equal(lines[1], '# Imports "dme_footcontact_RAW_30fps" (27 frames) as an armature action.');
  const embedded = Buffer.from(/^data = base64\.b64decode\("(.*)"\)$/.exec(lines[3])[1], 'base64');
  assert.equal(embedded.toString('utf8'), await sliced(4, 30));
});

test('the range row’s hidden export reads IN and OUT by the range rule', async () => {
  await withSteps();
  const F = await takeFrames();
  const exportRange = () => page.evaluate(() => document.getElementById('range-export').click());
  // An empty OUT is the last frame here.
  for (const [range, a, b] of [[[3, ''], 3, F - 1], [[2, 9], 2, 9]]) {
    await setRange(...range);
    await exportRange();
    const name = `dme_footcontact_RAW_30fps_f${a}-${b}.bvh`;
    await waitForNotice(page, `Exported ${name}  (${b - a + 1} frames)`);
    const file = await lastDownload();
    assert.deepEqual([file.name, file.type], [name, 'text/plain']);
    assert.equal(file.text, await sliced(a, b));
  }
  const before = await downloads();
  await setRange(6, 6);
  await exportRange();
  await waitForNotice(page, 'Set In and Set Out first - the range is empty');
  assert.deepEqual(await downloads(), before);
});

test('the flipped copy (card not displayed) mirrors the trimmed frames', async () => {
  await withSteps();
  await setRange(3, 17);
  const file = await page.evaluate(() => __studio.exportMirrored());
  assert.equal(file.fileName, 'dme_footcontact_RAW_30fps_mirrored.bvh');
  assert.equal(file.message, 'Mirrored copy exported');
  const mirrored = await page.evaluate(() => __studio.clips[__studio.activeIdx].data.mirrorText(3, 17, 1));
  assert.equal(file.text, mirrored);
  assert.match(file.text, /\nFrames: 15\n/);
});

test('OUT before IN is refused with nothing saved', async () => {
  await withSteps();
  const cases = [
    { run: () => page.click('#export-btn'), message: 'Out frame must be after In frame' },
    { run: () => page.evaluate(() => __studio.exportMirrored()), message: 'Out frame must be after In frame' },
    { run: () => page.click('#export-blender-btn'), message: 'Out frame must be at or after In frame' },
    { run: () => page.evaluate(() => __studio.exportGlb()), message: 'Out frame must be at or after In frame' },
  ];
  // With IN past 0, an empty OUT is before it too.
  for (const range of [[12, 11], [5, '']]) {
    await setRange(...range);
    for (const { run, message } of cases) {
      const before = await downloads();
      await page.evaluate(() => { window.__notices.length = 0; });
      await run();
      await waitForNotice(page, message);
      assert.deepEqual(await downloads(), before, `${message} at ${range}`);
    }
  }
});

test('a take name that needs the safe rule', async () => {
  await exportPage();
  await loadTake('Jab 01 (take 2).bvh', STEPS_TEXT);
  const F = await takeFrames();
  const bvh = await page.evaluate(() => __studio.exportBvh());
  const blender = await page.evaluate(() => __studio.exportBlender());
  assert.equal(bvh.fileName, `Jab 01 (take 2)_trim_0-${F - 1}.bvh`);
  assert.equal(blender.fileName, 'Jab_01_take_2__blender.py');
  assert.equal(blender.text.split('\n')[1], `# Imports "Jab 01 (take 2)" (${F} frames) as an armature action.`);
  assert.equal(
    await page.evaluate(() => document.getElementById('export-clip-name').textContent),
    'Jab 01 (take 2)',
  );
});

// The clean panel's In place switch.
async function setInPlace(on) {
  await page.evaluate((value) => {
    document.querySelector(`[data-switch="inPlace"] [data-value="${value}"]`).click();
  }, on ? 'on' : 'off');
}

// Exports the GLB of a range on the character, loads it with three.js's GLTFLoader under a group
// placed as the character's display, plays it with an AnimationMixer and measures, at several
// frames, how far each slot-mapped bone lies from where the studio shows it. Answers the largest
// distance (m) and what was compared.
async function glbAgainstStudio(a, b) {
  await setRange(a, b);
  const frames = [a, a + 1, Math.floor((a + b) / 2), b];
  return page.evaluate(async (sampled) => {
    const THREE = await import('three');
    const { GLTFLoader } = await import('./three-examples/jsm/loaders/GLTFLoader.js');
    const file = await __studio.exportGlb();
    const take = __studio.clips[__studio.activeIdx];
    const gltf = await new GLTFLoader().parseAsync(file.bytes.slice().buffer, '');
    const { json, associations } = gltf.parser;
    const byName = new Map();
    gltf.scene.traverse((object) => {
      const index = associations.get(object)?.nodes;
      if (index !== undefined && !byName.has(json.nodes[index].name)) byName.set(json.nodes[index].name, object);
    });
    const holder = new THREE.Group();
    holder.matrixAutoUpdate = false;
    holder.add(gltf.scene);
    const mixer = new THREE.AnimationMixer(gltf.scene);
    // Played once and held at its end, so that the last frame is not the first one again.
    const action = mixer.clipAction(gltf.animations[0]);
    action.setLoop(THREE.LoopOnce, 1);
    action.clampWhenFinished = true;
    action.play();
    const first = sampled[0];
    let largest = 0;
    let compared = 0;
    for (const frame of sampled) {
      __studio.frame = frame;
      const shown = __studio.characterBones();
      const { group } = __studio.character;
      group.updateWorldMatrix(true, false);
      holder.matrix.copy(group.matrixWorld);
      mixer.setTime((frame - first) * take.data.frameTime);
      holder.updateMatrixWorld(true);
      for (const { bone, position } of shown) {
        const node = byName.get(bone);
        if (!node) throw new Error(`no node ${bone} in the GLB`);
        const p = new THREE.Vector3().setFromMatrixPosition(node.matrixWorld);
        largest = Math.max(largest, p.distanceTo(new THREE.Vector3(...position)));
        compared += 1;
      }
    }
    return {
      largest,
      compared,
      fileName: file.fileName,
      message: file.message,
      animations: gltf.animations.length,
      floorOn: __studio.cleanState.floorMode !== 'off',
    };
  }, frames);
}

test('the GLB played by three.js puts every slot bone where the studio shows it', async () => {
  await withSteps();
  const cases = [
    { value: '', name: 'Mannequin', range: [5, 40] },
    { value: 'vita', name: 'Vire', range: [12, 47] },
    { value: 'vita', name: 'Vire', range: [0, 30], inPlace: true },
  ];
  for (const { value, name, range, inPlace = false } of cases) {
    await useCharacterNamed(value, name);
    await setInPlace(inPlace);
    const result = await glbAgainstStudio(...range);
    assert.equal(result.floorOn, true);
    assert.equal(result.fileName, `dme_footcontact_RAW_30fps_on_${name}.glb`);
    assert.equal(result.message, `Baked ${range[1] - range[0] + 1} frames onto ${name}`);
    assert.equal(result.animations, 1);
    assert.ok(result.compared >= 4 * 15, `${name}: ${result.compared} bones compared`);
    console.log(`${name}${inPlace ? ' in place' : ''}: largest bone distance ${(result.largest * 1000).toFixed(4)} mm`);
    assert.ok(result.largest < 0.001, `${name}: ${result.largest} m`);
    await waitForNotice(page, result.message);
  }
});

// The JSON chunk of a GLB file.
function glbJson(bytes) {
  const buffer = Buffer.from(bytes);
  const length = buffer.readUInt32LE(12);
  return JSON.parse(buffer.subarray(20, 20 + length).toString('utf8'));
}

// The glTF validator's errors, as [code, pointer].
async function glbErrors(bytes) {
  const report = await validator.validateBytes(Uint8Array.from(bytes), { maxIssues: 0 });
  return report.issues.messages.filter((m) => m.severity === 0).map((m) => [m.code, m.pointer]);
}

test('the skeleton-only check box writes the bones, one skin carrier and no materials', async () => {
  await withSteps();
  await useCharacterNamed('', 'Mannequin');
  await setRange(0, 5);
  const run = (skeletonOnly) => page.evaluate(async (only) => {
    const file = await __studio.exportGlb({ skeletonOnly: only });
    return {
      bytes: Array.from(file.bytes),
      bones: __studio.character.bones,
      checked: document.getElementById('glb-skel-only').checked,
    };
  }, skeletonOnly);
  const full = await run(false);
  assert.ok(glbJson(full.bytes).materials?.length > 0);
  assert.deepEqual(await glbErrors(full.bytes), []);
  const skeleton = await run(true);
  assert.deepEqual(await glbErrors(skeleton.bytes), []);
  assert.equal(skeleton.checked, true);
  const json = glbJson(skeleton.bytes);
  assert.equal(json.nodes.length, skeleton.bones.length + 1);
  assert.deepEqual(json.nodes.slice(0, -1).map((n) => n.name), skeleton.bones);
  assert.equal(json.materials, undefined);
  assert.equal(json.skins.length, 1);
});

test('the GLB button bakes without blocking, and a bake dropped mid-way saves nothing', async () => {
  await withSteps();
  const walk = testData('dme_cmu_skeleton_walk_120fps.bvh').toString('utf8');
  await loadTake('long walk.bvh', repeatedRows(walk, 4000));
  // Each change happens while the bake waits for its next slice.
  const cases = [
    { change: 'take', stopped: 'GLB export stopped: another clip was selected' },
    { change: 'character', stopped: 'GLB export stopped: the character changed' },
  ];
  for (const { change, stopped } of cases) {
    await selectTake('long walk');
    const before = await downloads();
    const outcome = await page.evaluate(async (what) => {
      const vire = what === 'character'
        ? await __studio.loadGLB(await (await fetch('characters/vire.glb')).arrayBuffer())
        : null;
      const button = document.getElementById('export-glb-btn');
      const bake = __studio.exportGlb();
      const disabledWhileBaking = button.disabled;
      if (vire) __studio.useCharacter(vire, 'Vire');
      else __studio.selectClip(__studio.clips.findIndex((c) => c.name === 'dme_footcontact_RAW_30fps'));
      const file = await bake;
      return { disabledWhileBaking, file, enabledAfter: !button.disabled };
    }, change);
    assert.deepEqual(outcome, { disabledWhileBaking: true, file: null, enabledAfter: true }, change);
    await waitForNotice(page, stopped);
    assert.deepEqual(await downloads(), before, change);
  }

  // The page paints between the slices of a long bake (one that ran in one go would let at
  // most one frame through), and any progress it shows names the frames and the character.
  await selectTake('long walk');
  await setRange(0, 3999);
  const long = await page.evaluate(async () => {
    let painted = 0;
    let baking = true;
    const count = () => {
      if (!baking) return;
      painted += 1;
      requestAnimationFrame(count);
    };
    requestAnimationFrame(count);
    const file = await __studio.exportGlb();
    baking = false;
    return { message: file.message, painted };
  });
  assert.equal(long.message, 'Baked 4000 frames onto Vire');
  assert.ok(long.painted >= 2, `${long.painted} frames painted`);
  const shown = await waitForNotice(page, long.message);
  for (const text of shown.filter((t) => t.startsWith('Baking'))) {
    assert.match(text, /^Baking 4000 frames onto Vire… \d+%$/);
  }

  // Through the real button, on the character installed above: the download starts once the
  // bake is done.
  await selectTake('dme_footcontact_RAW_30fps');
  await setRange(0, 30);
  const started = page.waitForEvent('download');
  await page.click('#export-glb-btn');
  const download = await started;
  assert.equal(download.suggestedFilename(), 'dme_footcontact_RAW_30fps_on_Vire.glb');
  await waitForNotice(page, 'Baked 31 frames onto Vire');
  assert.deepEqual(errors, []);
});

// The names in a tar archive, with each file's text.
function tarEntries(bytes) {
  const entries = [];
  for (let at = 0; at + 512 <= bytes.length;) {
    const header = bytes.subarray(at, at + 512);
    if (header.every((b) => b === 0)) break;
    const name = header.subarray(0, 100).toString('utf8').replace(/\0.*$/s, '');
    const size = Number.parseInt(header.subarray(124, 136).toString('latin1'), 8);
    entries.push({ name, text: bytes.subarray(at + 512, at + 512 + size).toString('utf8') });
    at += 512 + Math.ceil(size / 512) * 512;
  }
  return entries;
}

test('Unity clip: the take on the character with its regions and plants; the importer package', async () => {
  // A long walk: it has plants, also past the range.
  await exportPage();
  await loadTake('long walk.bvh', repeatedRows(testData('dme_cmu_skeleton_walk_120fps.bvh').toString('utf8'), 4000));
  await useCharacterNamed('vita', 'Vire');
  await setRange(9, 8);
  assert.equal(await page.evaluate(() => __studio.exportUnity()), null);
  await waitForNotice(page, 'Out frame must be at or after In frame');

  await setRange(4, 40);
  const clip = await page.evaluate(async () => {
    const take = __studio.clips[__studio.activeIdx];
    take.actions = [{ id: 'r1', origin: 'human', f0: 2, f1: 10, label: 'Jab', note: 'fast', hand: null }];
    const file = await __studio.exportUnity();
    return { ...file, frameTime: take.data.frameTime };
  });
  assert.equal(clip.fileName, 'long_walk_on_Vire.tfanim');
  assert.equal(clip.message,
    'Unity clip: 37 frames on Vire, 1 label(s). Drop it under Assets (needs the Unity importer, below)');
  const doc = JSON.parse(clip.text);
  assert.deepEqual(Object.keys(doc).slice(0, 4), ['format', 'generator', 'name', 'created']);
  assert.equal(doc.format, 'takeforge.anim/1');
  assert.equal(doc.frames, 37);
  assert.equal(doc.firstSourceFrame, 4);
  assert.equal(doc.character, 'Vire');
  assert.equal(doc.rot.length, 37 * doc.bones.length * 4);
  assert.deepEqual(doc.labels, [{
    label: 'Jab', f0: 2, f1: 10, t: Math.round(2 * clip.frameTime * 1e6) / 1e6,
    tEnd: Math.round(10 * clip.frameTime * 1e6) / 1e6, note: 'fast', origin: 'human', hand: '',
  }]);
  // Every plant of the take, left foot first, not cut to the range.
  const feet = doc.contacts.map((c) => c.foot);
  assert.ok(feet.includes('L') && feet.includes('R'));
  assert.deepEqual(feet, [...feet].sort());
  assert.ok(doc.contacts.some((c) => c.f0 > 40));
  const source = JSON.parse(doc.sourceJson);
  assert.deepEqual(
    [source.clip, source.frames, source.character, source.floor, source.stopFeetSliding, source.loop],
    ['long walk', [4, 40], 'Vire', 'guard', true, false],
  );
  const saved = await lastDownload();
  assert.deepEqual([saved.name, saved.type, saved.text], [clip.fileName, 'application/json', clip.text]);

  // The package through its button: a gzip of the importer's tar.
  const started = page.waitForEvent('download');
  await page.click('#get-unity-pkg-btn');
  const download = await started;
  assert.equal(download.suggestedFilename(), 'Takeforge_Unity_Importer.unitypackage');
  await waitForNotice(page, 'Unity importer 1.1.0 saved. In Unity: Assets > Import Package > '
    + 'Custom Package (or drag it into the Project window)');
  const pkg = await page.evaluate(async () => Array.from((await __studio.getUnityPackage()).bytes));
  const entries = tarEntries(gunzipSync(Buffer.from(pkg)));
  assert.equal(entries.length, 33);
  const path = entries.find((e) => e.name === 'd4ea9e6b78181a14ead44e5ceadf9c50/pathname');
  assert.equal(path.text, 'Assets/Takeforge/Editor/TakeforgeAnimImporter.cs');
  assert.deepEqual(errors, []);
});

// The character on the stage: the start-up figure and the mannequin file, the selector's
// built-in characters, the user's GLB and VRM files, refused files, and how the engine's
// model is drawn (geometry, skinning, materials, textures).
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { dropFiles, notices, recordNotices, studioForFile, waitForNotice } from '../support/browser.mjs';
import { DIST, packGlb, REPO, testData } from '../support/fixtures.mjs';

const session = studioForFile();

const SHARED = join(REPO, '../shared/data');
const REAL_CHARACTERS = join(SHARED, 'characters');
const REFUSED = join(SHARED, 'refuse');
const haveBuiltIns = ['takeforge_mannequin.glb', 'vire.glb'].every((f) => existsSync(join(DIST, 'characters', f)));
const haveMannequin = existsSync(join(DIST, 'characters/takeforge_mannequin.glb'));

const MANNEQUIN_ROUTE = '**/characters/takeforge_mannequin.glb';
const VIRE_ROUTE = '**/characters/vire.glb';

// ---------------------------------------------------------------------------------------------
// A small GLB written here: one triangle drawn five times with different materials, two of them
// textured (a valid 1×1 PNG and bytes that are no image).

const PNG_1X1 = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  'base64',
);


function materialsGlb() {
  const blocks = [
    Buffer.from(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer),
    Buffer.from(new Float32Array([0, 0, 1, 0, 0, 1]).buffer),
    PNG_1X1,
    Buffer.from('these bytes are no image at all'),
  ];
  const views = [];
  let offset = 0;
  for (const block of blocks) {
    views.push({ buffer: 0, byteOffset: offset, byteLength: block.length });
    offset += block.length + ((4 - (block.length % 4)) % 4);
  }
  const bin = Buffer.concat(blocks.map((b) => Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4)])));
  const primitive = (material) => ({ attributes: { POSITION: 0, TEXCOORD_0: 1 }, ...(material === undefined ? {} : { material }) });
  return packGlb({
    asset: { version: '2.0' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ name: 'Patch', mesh: 0 }],
    meshes: [{ name: 'patch', primitives: [primitive(0), primitive(1), primitive(2), primitive(3), primitive()] }],
    materials: [
      { pbrMetallicRoughness: { baseColorTexture: { index: 0 } } },
      { pbrMetallicRoughness: { baseColorTexture: { index: 1 } } },
      { pbrMetallicRoughness: { baseColorFactor: [0.2, 0.4, 0.6, 0.5], metallicFactor: 1, roughnessFactor: 0.25 } },
      { alphaMode: 'MASK', alphaCutoff: 0.3 },
    ],
    textures: [{ source: 0 }, { source: 1 }],
    images: [{ bufferView: 2, mimeType: 'image/png' }, { bufferView: 3, mimeType: 'image/png' }],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] },
      { bufferView: 1, componentType: 5126, count: 3, type: 'VEC2' },
    ],
    bufferViews: views,
    buffers: [{ byteLength: bin.length }],
  }, bin);
}

// ---------------------------------------------------------------------------------------------
// What the stage shows.

// The character as drawn: its three.js meshes, the box of the meshes the engine measures
// (skinned ones when there are any) next to the engine's own box, and where its slot bones
// stand. Boxes are relative to the character's display.
function shownCharacter(page) {
  return page.evaluate(async () => {
    const THREE = await import('three');
    const c = __studio.character;
    const display = c.group.parent;
    display.updateMatrixWorld(true);
    const { model } = c;
    // The engine samples skinned vertices, and carries each plain mesh's own box (morph
    // targets at rest) to the world.
    const measured = model.skinnedMeshes.length ? model.skinnedMeshes : model.meshes;
    const box = new THREE.Box3();
    for (const mesh of measured) {
      if (mesh.isSkinnedMesh) box.expandByObject(mesh, true);
      else box.union(new THREE.Box3().setFromBufferAttribute(mesh.geometry.attributes.position).applyMatrix4(mesh.matrixWorld));
    }
    box.translate(display.position.clone().negate());
    const slotBones = c.slotToBone;
    const boneNodes = c.engine.boneNodes;
    const at = (slot) => (slot in slotBones
      ? model.nodes[boneNodes[slotBones[slot]]].getWorldPosition(new THREE.Vector3()).toArray()
      : null);
    return {
      name: c.name,
      meshes: model.meshes.length,
      skinned: model.meshes.filter((m) => m.isSkinnedMesh).length,
      inDisplay: model.meshes.every((m) => display.getObjectById(m.id) === m),
      display: [display.position.x, display.visible],
      drawn: [...box.min.toArray(), ...box.max.toArray()],
      engine: c.engine.worldBounds(),
      slots: Object.fromEntries(['LeftUpLeg', 'RightUpLeg', 'LeftFoot', 'LeftToe'].map((s) => [s, at(s)])),
      selector: [document.getElementById('char-sel').value,
        [...document.querySelectorAll('#char-sel option')].map((o) => o.textContent)],
    };
  });
}

// Drawn where the engine measured it.
function assertDrawnAsMeasured(shown, tolerance = 0.01) {
  assert.ok(shown.engine, `${shown.name}: the engine measured nothing`);
  shown.drawn.forEach((v, i) => {
    assert.ok(Math.abs(v - shown.engine[i]) <= tolerance,
      `${shown.name}: drawn box ${shown.drawn} differs from the engine's ${shown.engine}`);
  });
}

// 1.7 tall on the floor, its left on +X and its toes towards +Z. The forced T-pose that
// follows the normalisation may move the bounds by a little.
function assertStandsFacingZ(shown) {
  assertDrawnAsMeasured(shown);
  const [, minY, , , maxY] = shown.engine;
  assert.ok(Math.abs(minY) < 0.02 && Math.abs(maxY - minY - 1.7) < 0.02, `${shown.name}: box ${shown.engine}`);
  const { LeftUpLeg, RightUpLeg, LeftFoot, LeftToe } = shown.slots;
  assert.ok(LeftUpLeg[0] > RightUpLeg[0] + 0.05, `${shown.name}: left thigh at ${LeftUpLeg}, right at ${RightUpLeg}`);
  assert.ok(LeftToe[2] > LeftFoot[2] + 0.02, `${shown.name}: toe at ${LeftToe}, foot at ${LeftFoot}`);
}

// The viewport's pixels that change when the character is hidden: how many, and their mean
// horizontal place as a fraction of the viewport's width. Each frame is read right after the
// display loop has drawn it, in the same animation frame.
function characterPixels(page) {
  return page.evaluate(async () => {
    const canvas = document.getElementById('view3d');
    const grab = () => new Promise((resolve) => {
      requestAnimationFrame(() => {
        const copy = new OffscreenCanvas(canvas.width, canvas.height).getContext('2d');
        copy.drawImage(canvas, 0, 0);
        resolve(copy.getImageData(0, 0, canvas.width, canvas.height));
      });
    });
    const { group } = __studio.character;
    const shown = await grab();
    group.visible = false;
    const hidden = await grab();
    group.visible = true;
    let count = 0;
    let sumX = 0;
    for (let i = 0; i < shown.data.length; i += 4) {
      const diff = Math.max(...[0, 1, 2].map((k) => Math.abs(shown.data[i + k] - hidden.data[i + k])));
      if (diff > 24) {
        count += 1;
        sumX += (i / 4) % shown.width;
      }
    }
    return { count, centre: count ? sumX / count / shown.width : null };
  });
}

async function openCharacterTab(page) {
  await page.click('[data-side-tab="character"]');
}

// ---------------------------------------------------------------------------------------------

test('start-up shows the Standard figure, then the mannequin file replaces it quietly', { skip: !haveMannequin && 'no mannequin file built' }, async () => {
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const { page, errors, context } = await session.open({
    drawing: true,
    beforeLoad: (p) => p.route(MANNEQUIN_ROUTE, async (route) => {
      if (route.request().method() === 'GET') await held;
      await route.continue();
    }),
  });
  await recordNotices(page);

  const standard = await shownCharacter(page);
  assert.deepEqual(
    [standard.name, standard.meshes, standard.skinned, standard.inDisplay, standard.display],
    ['Standard', 23, 0, true, [0, true]],
  );
  assertStandsFacingZ(standard);
  const figurePixels = await characterPixels(page);
  assert.ok(figurePixels.count > 1500 && Math.abs(figurePixels.centre - 0.5) < 0.15, JSON.stringify(figurePixels));

  const figureEngine = await page.evaluate(() => { window.__figure = __studio.character.engine; return __figure.isDeleted(); });
  assert.equal(figureEngine, false);
  release();
  await page.waitForFunction(() => __studio.character?.name === 'Mannequin');
  const mannequin = await shownCharacter(page);
  // One skinned mesh of three primitives.
  assert.deepEqual([mannequin.skinned, mannequin.meshes, mannequin.inDisplay], [3, 3, true]);
  assertStandsFacingZ(mannequin);
  assert.ok((await characterPixels(page)).count > 1500);
  assert.equal(await page.evaluate(() => __figure.isDeleted()), true, 'the replaced figure is freed');
  assert.deepEqual(await notices(page), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the selector switches between Mannequin and Vire, each standing 1.7 m tall facing +Z', { skip: !haveBuiltIns && 'built-in character files not built' }, async () => {
  const { page, errors, context } = await session.open({ drawing: true });
  await page.waitForFunction(() => __studio.character?.name === 'Mannequin');
  await openCharacterTab(page);
  await recordNotices(page);

  await page.selectOption('#char-sel', 'vita');
  assert.deepEqual(await waitForNotice(page, 'Vire loaded'),
    ['Loading Vire...', 'VRM humanoid map applied: 22 bones mapped exactly', 'Vire loaded']);
  const vire = await shownCharacter(page);
  assert.deepEqual([vire.name, vire.selector], ['Vire', ['vita', ['Mannequin', 'Vire']]]);
  assert.ok(vire.skinned > 0 && vire.skinned === vire.meshes && vire.inDisplay);
  // Authored facing -Z with its left at -X: shown turned.
  assertStandsFacingZ(vire);
  const faces = await page.evaluate(() => __studio.character.model.morphMeshes
    .map((m) => [m.name, Object.entries(m.morphTargetDictionary).sort((a, b) => a[1] - b[1]).map(([k]) => k)]));
  assert.ok(faces.length > 0);
  for (const [name, keys] of faces) {
    assert.equal(name, 'Face.baked');
    assert.deepEqual(keys, [
      'browInnerUp', 'browOuterUpLeft', 'browOuterUpRight', 'browDownLeft', 'browDownRight', 'eyeSquintLeft',
      'eyeSquintRight', 'eyeBlinkLeft', 'eyeBlinkRight', 'jawOpen', 'mouthSmileLeft', 'mouthSmileRight',
    ]);
  }
  const alone = await characterPixels(page);
  assert.ok(alone.count > 1500 && Math.abs(alone.centre - 0.5) < 0.15, JSON.stringify(alone));

  await page.evaluate(() => { window.__notices.length = 0; });
  await page.selectOption('#char-sel', '');
  assert.deepEqual(await waitForNotice(page, 'Target: Mannequin'), ['Target: Mannequin']);
  const mannequin = await shownCharacter(page);
  assert.deepEqual([mannequin.name, mannequin.selector], ['Mannequin', ['', ['Mannequin', 'Vire']]]);
  assertStandsFacingZ(mannequin);

  // With a take the character stands on the right of the source and gets its retarget data.
  await page.evaluate((t) => __studio.loadClipFile('walk.bvh', t), testData('dme_cmu_skeleton_walk_120fps.bvh').toString('utf8'));
  await page.evaluate(() => __studio.setPlaying(false));
  const beside = await shownCharacter(page);
  assert.deepEqual(beside.display, [0.62, true]);
  assert.equal(await page.evaluate(() => __studio.srcDisplay.position.x), -0.62);
  assert.ok((await characterPixels(page)).centre > 0.55);
  const aux = await page.evaluate(() => ({ slots: __studio.computeAux(), hipRatio: __studio.character.hipRatio }));
  for (const slot of ['Spine', 'LeftArm', 'RightForeArm', 'LeftUpLeg', 'RightLeg', 'Head']) {
    assert.ok(aux.slots.includes(slot), `${slot} in ${aux.slots}`);
  }
  assert.ok(Number.isFinite(aux.hipRatio) && aux.hipRatio > 0 && aux.hipRatio !== 1, `hip ratio ${aux.hipRatio}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('each real character file loads from a drop or Add your own… and is drawn as the engine measured it', { skip: !existsSync(REAL_CHARACTERS) && 'no real character files' }, async () => {
  const files = readdirSync(REAL_CHARACTERS).filter((f) => /\.(glb|vrm)$/i.test(f)).sort();
  assert.ok(files.length > 0);
  const { page, errors, context } = await session.open({ drawing: true });
  await openCharacterTab(page);
  await recordNotices(page);
  for (const [i, file] of files.entries()) {
    const base = file.replace(/\.[^.]*$/, '');
    await page.evaluate(() => { window.__notices.length = 0; });
    if (i === 0) {
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#char-add')]);
      await chooser.setFiles(join(REAL_CHARACTERS, file));
    } else {
      await dropFiles(page, [{ name: file, bytes: readFileSync(join(REAL_CHARACTERS, file)) }]);
    }
    await page.waitForFunction((n) => __studio.character?.name === n && window.__notices.length > 0, base);
    const { vrm, facing, tpose, imported } = await page.evaluate(() => {
      const c = __studio.character;
      return {
        vrm: c.model.vrmBoneNames !== null,
        facing: c.facing,
        tpose: c.tpose,
        imported: c.skinnedMeshes.length > 0 || c.bones.length >= 18,
      };
    });
    // Imported rigs (skinned, or at least 18 bones) stand in the forced T-pose.
    assert.equal(tpose, imported, file);
    const [first] = await notices(page);
    if (vrm) assert.match(first, /^VRM humanoid map applied: [1-9]\d* bones mapped exactly$/, file);
    else assert.equal(first, `Character loaded: ${file} — check Bone mapping if the pose looks off`);
    if (!facing.ok) {
      const shown = await waitForNotice(page, `Check this character: ${facing.reason}. Fix Left/Right in the mapping list.`);
      assert.equal(shown.length, 2, file);
    }

    const shown = await shownCharacter(page);
    assert.deepEqual(shown.selector, ['__custom', ['Mannequin', 'Vire', base]], file);
    assert.ok(shown.meshes > 0 && shown.inDisplay, file);
    assertDrawnAsMeasured(shown, 0.02);
    assert.ok((await characterPixels(page)).count > 300, `${file} is not seen`);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('refused files leave the character and the selector as they were', async () => {
  const { page, context } = await session.open();
  await openCharacterTab(page);
  const before = await page.evaluate(() => [__studio.character.name, document.getElementById('char-sel').value]);
  await recordNotices(page);
  const convert = (f) => `${f}: convert to .glb first (Blender → File → Export → glTF 2.0, format GLB)`;
  const cases = [
    [{ name: 'rig.FBX', bytes: Buffer.from('Kaydara FBX Binary  \0') }, convert('rig.FBX')],
    [{ name: 'scene.gltf', text: '{"asset":{"version":"2.0"}}' }, convert('scene.gltf')],
    [{ name: 'broken.glb', text: 'hello, not a model' }, 'Load failed: Not a GLB file'],
    [{ name: 'old.vrm', bytes: Buffer.from([0x67, 0x6c, 0x54, 0x46, 1, 0, 0, 0, 12, 0, 0, 0]) }, 'Load failed: Only glTF 2.0 supported'],
  ];
  if (existsSync(REFUSED)) {
    for (const file of readdirSync(REFUSED).sort()) {
      const ext = file.replace(/^.*\./, '').toLowerCase();
      const want = ['fbx', 'gltf'].includes(ext) ? convert(file) : `Not a file Takeforge opens: ${file}`;
      cases.push([{ name: file, bytes: readFileSync(join(REFUSED, file)) }, want]);
    }
  }
  for (const [file, want] of cases) {
    await page.evaluate(() => { window.__notices.length = 0; });
    await dropFiles(page, [file]);
    assert.deepEqual(await waitForNotice(page, want), [want], file.name);
    assert.deepEqual(await page.evaluate(() => [__studio.character.name, document.getElementById('char-sel').value]), before, file.name);
  }
  // The chooser offers .glb and .vrm, but any file can still be picked.
  await page.evaluate(() => { window.__notices.length = 0; });
  assert.equal(await page.getAttribute('#char-chooser', 'accept'), '.glb,.vrm');
  await page.setInputFiles('#char-chooser', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hi') });
  assert.deepEqual(await waitForNotice(page, 'Not a character file: notes.txt'), ['Not a character file: notes.txt']);
  assert.deepEqual(await page.evaluate(() => __studio.character.name), before[0]);
  await context.close();
});

test('a failing Vire or mannequin load keeps the studio with a character and the selector truthful', async () => {
  const { page, context } = await session.open({
    beforeLoad: async (p) => {
      await p.route(VIRE_ROUTE, (route) => route.fulfill({ status: 404, body: 'missing' }));
      await p.route(MANNEQUIN_ROUTE, (route) => route.fulfill({ status: 404, body: 'missing' }));
    },
  });
  await openCharacterTab(page);
  await recordNotices(page);
  await dropFiles(page, [{ name: 'patch.glb', bytes: materialsGlb() }]);
  await waitForNotice(page, 'Character loaded: patch.glb — check Bone mapping if the pose looks off');
  // The patch has no hips; its facing warning comes late and must not fall into the steps below.
  await waitForNotice(page, 'Check this character: no hips or spine to read the facing from. Fix Left/Right in the mapping list.');
  const custom = ['__custom', ['Mannequin', 'Vire', 'patch']];
  assert.deepEqual((await shownCharacter(page)).selector, custom);

  await page.evaluate(() => { window.__notices.length = 0; window.__patch = __studio.character; });
  await page.selectOption('#char-sel', 'vita');
  assert.deepEqual(await waitForNotice(page, 'Vire could not be loaded (HTTP 404)'),
    ['Loading Vire...', 'Vire could not be loaded (HTTP 404)']);
  assert.deepEqual(await page.evaluate(() => [__studio.character === __patch, __patch.engine.isDeleted()]), [true, false]);
  assert.deepEqual((await shownCharacter(page)).selector, custom);

  await page.evaluate(() => { window.__notices.length = 0; });
  await page.selectOption('#char-sel', '');
  const fallback = 'Mannequin not found (HTTP 404) - using the simple built-in figure';
  assert.deepEqual(await waitForNotice(page, fallback), [fallback]);
  const standard = await shownCharacter(page);
  assert.deepEqual([standard.name, standard.selector], ['Standard', ['', ['Mannequin', 'Vire']]]);
  assertStandsFacingZ(standard);
  await context.close();
});

test('materials and textures are drawn as the file gives them; an image that cannot be decoded is left out silently', async () => {
  const { page, errors, context } = await session.open();
  const materials = await page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
    const model = await __studio.loadGLB(bytes);
    __studio.useCharacter(model, 'Patch', model.skinnedMeshes);
    return model.meshes.map(({ material: m }) => ({
      map: m.map ? [m.map.image.width, m.map.image.height, m.map.flipY, m.map.colorSpace] : null,
      color: m.color.toArray().map((v) => Math.round(v * 1000) / 1000),
      opacity: m.opacity,
      transparent: m.transparent,
      alphaTest: Math.round(m.alphaTest * 1000) / 1000,
      metalness: m.metalness,
      roughness: m.roughness,
      doubleSided: m.side === 2,
    }));
  }, materialsGlb().toString('base64'));
  const plain = { map: null, color: [1, 1, 1], opacity: 1, transparent: false, alphaTest: 0, metalness: 0, roughness: 0.7, doubleSided: true };
  assert.deepEqual(materials, [
    { ...plain, map: [1, 1, false, 'srgb'] },
    plain,
    { ...plain, color: [0.2, 0.4, 0.6], opacity: 0.5, transparent: true, metalness: 0.5, roughness: 0.25 },
    { ...plain, alphaTest: 0.3 },
    plain,
  ]);
  assert.equal(await page.evaluate(() => __studio.character.name), 'Patch');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the Body switch hides the character, also the next one, and turns Bones on with it', async () => {
  const { page, context } = await session.open({ drawing: true });
  await openCharacterTab(page);
  const shown = () => page.evaluate(() => {
    const meshes = [];
    __studio.character.group.traverse((o) => { if (o.isMesh) meshes.push(o.visible); });
    return {
      visible: [...new Set(meshes)],
      switches: [...document.querySelectorAll('[data-show]')].map((b) => b.getAttribute('aria-pressed')),
    };
  });
  await page.click('[data-show="body"]');
  assert.deepEqual(await shown(), { visible: [false], switches: ['false', 'true', 'true'] });
  await page.evaluate(async (base64) => {
    const model = await __studio.loadGLB(Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0)));
    __studio.useCharacter(model, 'Patch', model.skinnedMeshes);
  }, materialsGlb().toString('base64'));
  assert.deepEqual(await shown(), { visible: [false], switches: ['false', 'true', 'true'] });
  assert.equal((await characterPixels(page)).count, 0);
  await page.click('[data-show="body"]');
  assert.deepEqual(await shown(), { visible: [true], switches: ['true', 'true', 'true'] });
  await page.click('[data-show="bones"]');
  assert.deepEqual((await shown()).switches, ['true', 'false', 'true']);
  await context.close();
});

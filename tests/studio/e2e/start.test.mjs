// The studio page from start-up: what the first frames show, the layout texts, the pages,
// the remembered side panel and the notice line.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { HOST_WINDOW, studioForFile } from '../support/browser.mjs';
import { artifactPath } from '../support/fixtures.mjs';

const session = studioForFile();

// Decodes a PNG inside the page (no image library in node) and returns the RGB of the given
// points, as fractions of the image's width and height.
async function samplePng(page, png, points) {
  return page.evaluate(async ({ base64, points: pts }) => {
    const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
    const bitmap = await createImageBitmap(blob);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d');
    ctx.drawImage(bitmap, 0, 0);
    return pts.map(([fx, fy]) => {
      const { data } = ctx.getImageData(Math.floor(fx * (bitmap.width - 1)), Math.floor(fy * (bitmap.height - 1)), 1, 1);
      return [data[0], data[1], data[2]];
    });
  }, { base64: png.toString('base64'), points });
}

const nextFrames = (page) => page.evaluate(() => new Promise((r) => {
  requestAnimationFrame(() => requestAnimationFrame(r));
}));

test('starts without console errors and renders the floor under the background', async () => {
  const { page, errors, context } = await session.open({ viewport: HOST_WINDOW, drawing: true });
  await nextFrames(page);
  await page.screenshot({ path: artifactPath('studio-start.png') });
  const png = await page.locator('#view3d').screenshot();

  const [top, bottom] = await samplePng(page, png, [[0.5, 0.02], [0.5, 0.97]]);
  // Above the horizon only the background (#121419) shows; near the camera, the floor.
  for (const [c, want] of top.map((c, i) => [c, [0x12, 0x14, 0x19][i]])) {
    assert.ok(Math.abs(c - want) <= 3, `background pixel ${top} is not #121419`);
  }
  const spread = Math.max(...bottom.map((c, i) => Math.abs(c - top[i])));
  assert.ok(spread >= 6, `floor pixel ${bottom} looks like the background ${top}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the first frame shows the edit page with its start texts', async () => {
  const { page, context } = await session.open();
  const texts = await page.evaluate(() => {
    const text = (sel) => document.querySelector(sel).textContent.trim();
    const visible = (sel) => {
      const el = document.querySelector(sel);
      return el.checkVisibility();
    };
    return {
      page: document.documentElement.dataset.page,
      mark: text('.mark'),
      pageTabs: [...document.querySelectorAll('[data-page-tab]')].map((b) => b.textContent),
      saveChip: [text('#save-chip'), visible('#save-chip')],
      rail: [text('.rail-head'), text('#rail-info'), Math.round(document.querySelector('.rail').getBoundingClientRect().width)],
      dropHint: [text('.drop-title'), text('.drop-help'), text('#drop-load'), visible('#drop-hint')],
      tools: [...document.querySelectorAll('.toolbar button')].map((b) => b.textContent),
      loadTip: document.getElementById('load-bvh').title,
      sceneMenu: text('#scene-menu-btn'),
      play: text('#play-btn'),
      speeds: [...document.querySelectorAll('#speed option')].map((o) => `${o.textContent}${o.selected ? '*' : ''}`),
      time: text('#time-label'),
      timelineShown: visible('#timeline'),
      sideTabs: [...document.querySelectorAll('[data-side-tab]')].map((b) => b.textContent),
      sideWidth: Math.round(document.getElementById('side-panel').getBoundingClientRect().width),
      libraryShown: visible('.library'),
    };
  });
  assert.deepEqual(texts, {
    page: 'edit',
    mark: 'Takeforge',
    pageTabs: ['Clips', 'Edit'],
    saveChip: ['Session saved', true],
    rail: ['CLIPS', 'Drop a .bvh anywhere to start.', 178],
    dropHint: ['Drop a .bvh file here', 'Drag to orbit · scroll to zoom · right-drag to pan', 'Load BVH…', true],
    tools: ['Load BVH', 'Undo', 'Split', 'Mirror', 'Remove'],
    loadTip: 'Load a .bvh file from this PC (or drag one onto the window)',
    sceneMenu: 'Scene',
    play: 'Play',
    speeds: ['0.25×', '0.5×', '1×*', '1.5×', '2×'],
    time: '— / —',
    timelineShown: false,
    sideTabs: ['Clean', 'Character', 'Export'],
    sideWidth: 284,
    libraryShown: false,
  });
  const studio = await page.evaluate(() => ({
    clips: __studio.clips.length,
    activeIdx: __studio.activeIdx,
    rig: __studio.rig,
    // The start-up figure, or already the mannequin that replaces it.
    character: ['Standard', 'Mannequin'].includes(__studio.character?.name),
    playing: __studio.playing,
    partnerClip: __studio.partnerClip,
    frame: __studio.frame,
  }));
  assert.deepEqual(studio, {
    clips: 0, activeIdx: -1, rig: null, character: true, playing: false, partnerClip: null, frame: 0,
  });
  assert.equal(await page.evaluate(() => { __studio.frame = 7.6; return __studio.frame; }), 7);
  await context.close();
});

test('the scene is lit and laid out as the review stage', async () => {
  const { page, context } = await session.open();
  const scene = await page.evaluate(() => {
    const { scene, srcDisplay } = __studio;
    const ground = scene.getObjectByName('TakeforgeReviewGround');
    const grid = scene.getObjectByName('TakeforgeReviewGrid');
    const hemi = scene.children.find((o) => o.isHemisphereLight);
    const sun = scene.children.find((o) => o.isDirectionalLight);
    ground.geometry.computeBoundingBox();
    const size = ground.geometry.boundingBox.getSize(ground.position.clone());
    return {
      background: scene.background.getHexString(),
      fog: [scene.fog.color.getHexString(), scene.fog.near, scene.fog.far],
      hemi: [hemi.color.getHexString(), hemi.groundColor.getHexString(), hemi.intensity],
      sun: [sun.intensity, sun.position.toArray(), sun.castShadow, sun.shadow.mapSize.x,
        sun.shadow.camera.left, sun.shadow.camera.top],
      ground: [size.x, size.y, ground.position.y, ground.receiveShadow,
        ground.material.color.getHexString(), ground.material.roughness, ground.material.metalness],
      gridY: grid.position.y,
      srcX: srcDisplay.position.x,
      camera: __studio._camera,
    };
  });
  assert.deepEqual(scene, {
    background: '121419',
    fog: ['121419', 12, 30],
    hemi: ['cfd8e6', '20242c', 1.1],
    sun: [1.6, [3, 6, 4], true, 2048, -4, 4],
    ground: [14, 14, 0, true, '292e33', 1, 0],
    gridY: 0.001,
    srcX: -0.62,
    camera: { target: [0, 0.95, 0], r: 4.4, theta: 0.45, phi: 1.25 },
  });
  await context.close();
});

test('page names resolve through their aliases and switch the tabs', async () => {
  const { page, context } = await session.open();
  const cases = [
    ['library', 'library'], ['pipeline', 'library'], ['edit', 'edit'],
    ['retarget', 'edit'], ['export', 'edit'], ['anything', 'edit'],
  ];
  for (const [name, want] of cases) {
    const got = await page.evaluate((n) => {
      __studio.setPage(n);
      const selected = document.querySelector('[data-page-tab][aria-selected="true"]');
      return [document.documentElement.dataset.page, selected.dataset.pageTab];
    }, name);
    assert.deepEqual(got, [want, want], name);
  }
  await page.click('[data-page-tab="library"]');
  assert.equal(await page.locator('#library-empty').textContent(),
    'No clips yet. Drop a .bvh file anywhere or click Load BVH.');
  assert.ok(await page.locator('#library-empty').isVisible());
  assert.ok(!(await page.locator('#viewport').isVisible()));
  await page.click('[data-page-tab="edit"]');
  assert.ok(await page.locator('#viewport').isVisible());
  await context.close();
});

test('the side panel opens the remembered tab', async () => {
  const { page, context } = await session.open();
  const cases = [[null, 'clean'], ['character', 'character'], ['export', 'export'], ['Export', 'clean'], ['', 'clean']];
  for (const [stored, want] of cases) {
    await page.evaluate((v) => {
      if (v === null) localStorage.removeItem('takeforge.sideTab');
      else localStorage.setItem('takeforge.sideTab', v);
    }, stored);
    await page.reload();
    await page.waitForFunction(() => window.__studio !== undefined);
    const shown = await page.evaluate(() => ({
      tab: document.querySelector('[data-side-tab][aria-selected="true"]').dataset.sideTab,
      panes: [...document.querySelectorAll('[data-side-pane]')].filter((p) => !p.hidden).map((p) => p.dataset.sidePane),
      stored: localStorage.getItem('takeforge.sideTab'),
    }));
    assert.deepEqual(shown, { tab: want, panes: [want], stored: want }, `stored ${stored}`);
  }
  await page.click('[data-side-tab="character"]');
  assert.equal(await page.evaluate(() => localStorage.getItem('takeforge.sideTab')), 'character');
  await context.close();
});

test('a folded side panel stays folded after a restart, and a tab click unfolds it', async () => {
  const { page, context } = await session.open();
  await page.click('#side-fold');
  const folded = () => page.evaluate(() => ({
    folded: document.getElementById('side-panel').classList.contains('folded'),
    stored: localStorage.getItem('takeforge.cleanFolded'),
    button: [document.getElementById('side-fold').textContent, document.getElementById('side-fold').title],
  }));
  const whenFolded = { folded: true, stored: '1', button: ['‹', 'Show the panel (N)'] };
  assert.deepEqual(await folded(), whenFolded);
  await page.reload();
  await page.waitForFunction(() => window.__studio !== undefined);
  assert.deepEqual(await folded(), whenFolded);
  assert.ok((await page.locator('#side-panel').boundingBox()).width < 284);

  // The tabs are hidden in the folded strip; a script click stands in for a restored tab.
  await page.evaluate(() => document.querySelector('[data-side-tab="export"]').click());
  assert.deepEqual(await folded(), { folded: false, stored: '0', button: ['›', 'Hide the panel (N)'] });
  await context.close();
});

test('the notice line keeps the newest text for 3.2 s and shows it as plain text', async () => {
  const { page, context } = await session.open({ clock: true });
  const notice = page.locator('#notice');
  await page.evaluate(() => __studio.toast('first'));
  await page.clock.fastForward(2000);
  await page.evaluate(() => __studio.toast('<b>second</b>'));
  await page.clock.fastForward(3100);
  assert.ok(await notice.isVisible(), 'the newest notice restarted the time');
  assert.equal(await notice.textContent(), '<b>second</b>');
  assert.equal(await notice.evaluate((el) => el.children.length), 0);
  await page.clock.fastForward(200);
  assert.ok(!(await notice.isVisible()));
  await context.close();
});

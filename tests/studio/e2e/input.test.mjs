// Keyboard, pointer and menu input on the real page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { studioForFile } from '../support/browser.mjs';

const session = studioForFile();

const playing = (page) => page.evaluate(() => __studio.playing);
const camera = (page) => page.evaluate(() => __studio._camera);
const close = (a, b) => Math.abs(a - b) < 1e-9;

test('Space plays and pauses, once per press even on a focused button', async () => {
  const { page, context } = await session.open();
  await page.keyboard.press('Space');
  assert.deepEqual([await playing(page), await page.textContent('#play-btn')], [true, 'Pause']);
  await page.click('#play-btn');
  assert.deepEqual([await playing(page), await page.textContent('#play-btn')], [false, 'Play']);
  // The Play button now has the focus: Space must not also click it.
  await page.keyboard.press('Space');
  assert.equal(await playing(page), true);
  await page.keyboard.press('ArrowRight');
  assert.equal(await playing(page), false, 'stepping pauses');
  await context.close();
});

test('keys are ignored while a control owns them or another page is shown', async () => {
  const { page, context } = await session.open();
  await page.evaluate(() => {
    const host = document.querySelector('.transport');
    for (const [id, type] of [['t-text', 'text'], ['t-number', 'number'], ['t-check', 'checkbox'], ['t-range', 'range']]) {
      const input = Object.assign(document.createElement('input'), { id, type });
      host.append(input);
    }
    host.append(Object.assign(document.createElement('textarea'), { id: 't-area' }));
  });
  const cases = [
    ['#speed', 'select'], ['#t-text', 'text field'], ['#t-number', 'number field'],
    ['#t-check', 'check box'], ['#t-range', 'slider'], ['#t-area', 'text area'],
  ];
  for (const [selector, what] of cases) {
    await page.focus(selector);
    for (const key of ['Space', 'n', 'ArrowLeft']) await page.keyboard.press(key);
    const state = await page.evaluate(() => [
      __studio.playing, document.getElementById('side-panel').classList.contains('folded'),
    ]);
    assert.deepEqual(state, [false, false], what);
    await page.evaluate(() => document.activeElement.blur());
  }
  await page.evaluate(() => __studio.setPage('library'));
  await page.keyboard.press('Space');
  assert.equal(await playing(page), false, 'Clips page');
  await context.close();
});

test('N folds and unfolds the side panel unless Ctrl, Cmd or Alt is held', async () => {
  const { page, context } = await session.open();
  const fold = () => page.evaluate(() => [
    document.getElementById('side-panel').classList.contains('folded'),
    localStorage.getItem('takeforge.cleanFolded'),
  ]);
  await page.keyboard.press('n');
  assert.deepEqual(await fold(), [true, '1']);
  await page.keyboard.press('Shift+N');
  assert.deepEqual(await fold(), [false, '0']);
  for (const chord of ['Control+n', 'Alt+n', 'Meta+n']) {
    await page.keyboard.press(chord);
    assert.deepEqual(await fold(), [false, '0'], chord);
  }
  await context.close();
});

test('Escape takes the focus from a selector first, then closes the open menu', async () => {
  const { page, context } = await session.open();
  await page.focus('#speed');
  await page.click('#scene-menu-btn');
  await page.focus('#speed');
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => document.activeElement.id), '');
  assert.ok(await page.isVisible('#scene-menu'), 'the menu waits for the next Escape');
  await page.keyboard.press('Escape');
  assert.ok(!(await page.isVisible('#scene-menu')));
  assert.ok(!(await page.isVisible('#menu-scrim')));
  await context.close();
});

test('the wheel zooms in steps of a tenth and stops at 0.8 and 20', async () => {
  const { page, context } = await session.open();
  await page.mouse.move(430, 300);
  await page.mouse.wheel(0, 120);
  await page.waitForFunction(() => __studio._camera.r !== 4.4);
  assert.ok(close((await camera(page)).r, 4.4 * 1.1));
  // Many more steps than the range holds, as wheel events straight on the viewport.
  const spin = (deltaY, times) => page.evaluate(([dy, n]) => {
    const canvas = document.getElementById('view3d');
    for (let i = 0; i < n; i += 1) {
      canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: dy, bubbles: true, cancelable: true }));
    }
    return __studio._camera.r;
  }, [deltaY, times]);
  assert.equal(await spin(300, 40), 20);
  assert.equal(await spin(-5, 60), 0.8);
  await context.close();
});

test('left drag orbits with φ kept in [0.15, 2.9]; right drag pans; middle does nothing', async () => {
  const { page, context } = await session.open();
  const drag = async (button, from, to) => {
    await page.mouse.move(...from);
    await page.mouse.down({ button });
    await page.mouse.move(...to, { steps: 4 });
    await page.mouse.up({ button });
  };
  await drag('left', [430, 300], [530, 300]);
  let cam = await camera(page);
  assert.ok(close(cam.theta, 0.45 - 0.007 * 100) && close(cam.phi, 1.25), `orbit ${JSON.stringify(cam)}`);
  await drag('left', [430, 120], [430, 480]);
  assert.equal((await camera(page)).phi, 0.15);
  // Presses land on the viewport, which ends above the toolbar and the timeline.
  await drag('left', [430, 400], [430, 40]);
  await drag('left', [430, 400], [430, 40]);
  assert.equal((await camera(page)).phi, 2.9);

  const before = await camera(page);
  await drag('middle', [430, 300], [600, 400]);
  assert.deepEqual(await camera(page), before, 'middle drag');
  await drag('right', [430, 300], [480, 300]);
  cam = await camera(page);
  assert.ok(close(cam.r, before.r) && close(cam.theta, before.theta) && close(cam.phi, before.phi));
  const moved = Math.hypot(...cam.target.map((v, i) => v - before.target[i]));
  assert.ok(close(moved, 0.0022 * before.r * 50), `pan moved ${moved}`);

  const prevented = await page.evaluate(() => {
    const e = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById('view3d').dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.ok(prevented, 'no context menu on the viewport');
  await context.close();
});

test('the Scene menu opens under its button, sets views, and an orbit drag marks Orbit', async () => {
  const { page, context } = await session.open();
  await page.click('#scene-menu-btn');
  const [button, menu] = await Promise.all([
    page.locator('#scene-menu-btn').boundingBox(), page.locator('#scene-menu').boundingBox(),
  ]);
  assert.ok(close(menu.x, button.x) && menu.y >= button.y + button.height, 'below, left-aligned');
  await page.click('[data-view="front"]');
  assert.ok(!(await page.isVisible('#scene-menu')), 'choosing a view closes the menu');
  const cam = await camera(page);
  assert.ok(close(cam.r, 3.8) && close(cam.theta, 0) && close(cam.phi, Math.PI / 2.05));
  const pressed = () => page.evaluate(() => document.querySelector('[data-view][aria-pressed="true"]').dataset.view);
  assert.equal(await pressed(), 'front');
  await page.mouse.move(430, 300);
  await page.mouse.down();
  await page.mouse.move(470, 300, { steps: 2 });
  await page.mouse.up();
  assert.equal(await pressed(), 'orbit');

  await page.click('#scene-menu-btn');
  await page.mouse.click(800, 400);
  assert.ok(!(await page.isVisible('#scene-menu')), 'a click on the scrim closes the menu');

  await page.setViewportSize({ width: 700, height: 600 });
  await page.click('#scene-menu-btn');
  const inline = await page.evaluate(() => document.getElementById('scene-menu').style.cssText);
  assert.equal(inline, '', 'narrow windows keep the menu placement of the style sheet');
  await context.close();
});

test('dragging files over the window outlines the viewport until the drag leaves', async () => {
  const { page, context } = await session.open();
  const outline = () => page.evaluate(() => {
    const style = getComputedStyle(document.getElementById('viewport'));
    return style.outlineStyle === 'dashed' ? style.outlineColor : 'none';
  });
  const fire = (type, selector) => page.evaluate(([t, s]) => {
    const dataTransfer = new DataTransfer();
    document.querySelector(s).dispatchEvent(new DragEvent(t, { bubbles: true, cancelable: true, dataTransfer }));
  }, [type, selector]);
  await fire('dragenter', '.rail');
  assert.equal(await outline(), 'rgb(79, 214, 163)');
  // Crossing into a child: enter on the child comes before leave on the parent.
  await fire('dragenter', '#view3d');
  await fire('dragleave', '.rail');
  assert.equal(await outline(), 'rgb(79, 214, 163)');
  await fire('dragleave', '#view3d');
  assert.equal(await outline(), 'none');
  await fire('dragenter', '#view3d');
  await fire('drop', '#view3d');
  assert.equal(await outline(), 'none');
  await context.close();
});

// Shared set-up of the browser tests: the built studio served on 127.0.0.1 and a headless
// Chromium with a fresh profile, one of each per test file, so that files can run side by side.
import { createRequire } from 'node:module';
import { after, afterEach } from 'node:test';
import { chromium } from 'playwright-core';
import { DIST } from './fixtures.mjs';
import { stubDrawing } from './stub-drawing.mjs';

const { createServer } = createRequire(import.meta.url)('http-server');

// Serves DIST on a port the system picks (no two files can race for one); returns its base URL
// and a stop function.
async function serveDist() {
  const server = createServer({ root: DIST, cache: -1 }).server;
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    stop: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    ],
  });
}

// One server and one browser; each page opened through open() has its own context (fresh
// storage).
export async function studioSession() {
  const server = await serveDist();
  const browser = await launchBrowser();
  return {
    base: server.base,
    browser,
    async close() {
      await browser.close();
      await server.stop();
    },
    open: (options) => openStudio(browser, server.base, options),
  };
}

// The studio session of the test file that calls this at its top level: started by the first
// open(), so that a run whose name pattern leaves out every test of the file starts no browser.
// Every page a test opens is closed when that test ends, passed or not.
export function studioForFile() {
  let starting = null;
  let session = null;
  let opened = [];
  afterEach(async () => {
    const contexts = opened;
    opened = [];
    await Promise.all(contexts.map((context) => context.close()));
  });
  after(async () => { await (await starting)?.close(); });
  return {
    // The served studio's address, once a page has been opened.
    get base() { return session.base; },
    async open(options) {
      starting ??= studioSession();
      session = await starting;
      const shown = await session.open(options);
      opened.push(shown.context);
      return shown;
    },
  };
}

// Software WebGL is slow at full window size, so tests run in a smaller window unless they
// ask for the host's start size.
export const HOST_WINDOW = { width: 1380, height: 860 };
const TEST_WINDOW = { width: 960, height: 600 };

// Opens the studio page and waits for its automation handle. `errors` collects console
// errors and uncaught exceptions. WebGL's clears and draw calls are stubbed in every page of
// the context unless `drawing` is set: only a test that reads what is drawn needs the
// rasteriser. With `clock`, the page runs on Playwright's fake clock, paused once the page has
// started: time then moves only through page.clock.runFor. `beforeLoad(page)` runs before the
// page is opened (to route requests, for instance).
async function openStudio(browser, base, {
  clock = false, drawing = false, viewport = TEST_WINDOW, beforeLoad,
} = {}) {
  const context = await browser.newContext({ viewport });
  if (!drawing) await context.addInitScript(stubDrawing);
  const page = await context.newPage();
  if (beforeLoad) await beforeLoad(page);
  const errors = [];
  page.on('console', (msg) => { if (msg.type() === 'error') errors.push(msg.text()); });
  page.on('pageerror', (err) => errors.push(String(err)));
  const start = Date.parse('2030-01-01T00:00:00Z');
  if (clock) await page.clock.install({ time: start });
  await page.goto(`${base}/Takeforge.html`);
  await page.waitForFunction(() => window.__studio !== undefined);
  // A test that switches pages must not race the restore, which shows Edit when it completes.
  await page.evaluate(() => __studio._restored);
  // Well past the loading time, which runs on the real clock until now.
  if (clock) await page.clock.pauseAt(start + 60_000);
  return { page, errors, context };
}

// Closes the page (as the window would) and starts the studio again in the same context, so on
// the same stores; answers the new page once its automation handle is there, with the errors it
// reports. The restore may still be running.
export async function restartStudio(context, page, base) {
  await page.close();
  const next = await context.newPage();
  const errors = [];
  next.on('pageerror', (err) => errors.push(String(err)));
  await next.goto(`${base}/Takeforge.html`);
  await next.waitForFunction(() => window.__studio !== undefined);
  return { page: next, errors };
}

// Records every text the notice line shows, in order, from now on.
export async function recordNotices(page) {
  await page.evaluate(() => {
    const el = document.getElementById('notice');
    window.__notices = [];
    // Each notice replaces the line's text node; notices shown in one task come in one
    // batch of records, one record each.
    new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) window.__notices.push(node.textContent);
      }
    }).observe(el, { childList: true });
  });
}

export function notices(page) {
  return page.evaluate(() => window.__notices.slice());
}

// Waits until the notices recorded include `text` (or number at least `text` when it is a
// count); a timeout reports what was shown instead.
export async function waitForNotice(page, text) {
  try {
    await page.waitForFunction(
      (t) => (typeof t === 'number' ? window.__notices.length >= t : window.__notices.includes(t)),
      text,
      { timeout: 10_000 },
    );
  } catch {
    throw new Error(`waited for notice ${JSON.stringify(text)}; shown: ${JSON.stringify(await notices(page))}`);
  }
  return notices(page);
}

// Drops files on the viewport the way the browser delivers a desktop drop. Each file is
// { name, text } or { name, bytes } (a Buffer), with an optional MIME type.
export async function dropFiles(page, files) {
  const payload = files.map(({ name, text, bytes, type = '' }) => ({
    name,
    type,
    base64: (bytes ?? Buffer.from(text, 'utf8')).toString('base64'),
  }));
  await page.evaluate((items) => {
    const dt = new DataTransfer();
    for (const { name, type, base64 } of items) {
      const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      dt.items.add(new File([raw], name, { type }));
    }
    const target = document.getElementById('viewport');
    target.dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: dt }));
    target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt }));
    target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
  }, payload);
}

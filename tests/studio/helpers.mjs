// Shared set-up of the browser tests: the built studio served on 127.0.0.1 and a headless
// Chromium with a fresh profile.
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const DIST = resolve(process.env.TAKEFORGE_DIST ?? join(REPO, 'dist'));
export const ARTIFACTS = join(REPO, 'test-artifacts');

function freePort() {
  return new Promise((res, rej) => {
    const probe = createServer();
    probe.once('error', rej);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => res(port));
    });
  });
}

async function waitForServer(url, child) {
  for (let attempt = 0; attempt < 200; attempt += 1) {
    if (child.exitCode !== null) throw new Error(`http-server exited with ${child.exitCode}`);
    try {
      const reply = await fetch(url);
      if (reply.ok) return;
    } catch {
      // Not listening yet.
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`http-server did not answer at ${url}`);
}

// Serves DIST; returns its base URL and a stop function.
export async function serveDist() {
  const port = await freePort();
  const child = spawn(
    join(REPO, 'node_modules/.bin/http-server'),
    [DIST, '-a', '127.0.0.1', '-p', String(port), '-s', '-c-1'],
    { stdio: 'ignore' },
  );
  const base = `http://127.0.0.1:${port}`;
  await waitForServer(`${base}/Takeforge.html`, child);
  return {
    base,
    stop: () => new Promise((res) => {
      if (child.exitCode !== null) return res();
      child.once('exit', res);
      child.kill();
    }),
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: [
      '--headless=new', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    ],
  });
}

// One server and one browser for a test file; each test opens its own context (fresh
// storage) through open().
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

// Software WebGL is slow at full window size, so tests run in a smaller window unless they
// ask for the host's start size.
export const HOST_WINDOW = { width: 1380, height: 860 };
const TEST_WINDOW = { width: 960, height: 600 };

// Opens the studio page and waits for its automation handle. `errors` collects console
// errors and uncaught exceptions. With `clock`, the page runs on Playwright's fake clock,
// paused once the page has started: time then moves only through page.clock.runFor.
// `beforeLoad(page)` runs before the page is opened (to route requests, for instance).
export async function openStudio(browser, base, { clock = false, viewport = TEST_WINDOW, beforeLoad } = {}) {
  const context = await browser.newContext({ viewport });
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

export function testData(name) {
  return readFileSync(join(REPO, 'tests/data', name));
}

// A small valid BVH: a root and one child, `rows` motion rows under a header declaring
// `declared` frames.
export function bvhText({ declared, rows = declared, frameTime = '0.0333333' }) {
  const lines = [
    'HIERARCHY',
    'ROOT Hips',
    '{',
    '  OFFSET 0 0 0',
    '  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation',
    '  JOINT Spine',
    '  {',
    '    OFFSET 0 10 0',
    '    CHANNELS 3 Zrotation Xrotation Yrotation',
    '    End Site',
    '    {',
    '      OFFSET 0 10 0',
    '    }',
    '  }',
    '}',
    'MOTION',
    `Frames: ${declared}`,
    `Frame Time: ${frameTime}`,
  ];
  for (let i = 0; i < rows; i += 1) lines.push(`0 ${90 + (i % 7)} 0 0 ${i % 11} 0 0 0 ${i % 5}`);
  return `${lines.join('\n')}\n`;
}

export function artifactPath(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  return join(ARTIFACTS, name);
}

// A take's text with its motion rows repeated, in order, to `frames` rows under its own header:
// long takes made on the fly rather than kept as files.
export function repeatedRows(text, frames) {
  const lines = text.split(/\r?\n/);
  const framesLine = lines.findIndex((line) => /^Frames:/.test(line));
  const rows = lines.slice(framesLine + 2).filter((line) => line.trim() !== '');
  const out = [...lines.slice(0, framesLine), `Frames: ${frames}`, lines[framesLine + 1]];
  for (let f = 0; f < frames; f += 1) out.push(rows[f % rows.length]);
  return `${out.join('\n')}\n`;
}

// A GLB file of a glTF document and its binary buffer (Buffers), for characters the tests build.
export function packGlb(json, bin) {
  const pad = (buf, byte) => Buffer.concat([buf, Buffer.alloc((4 - (buf.length % 4)) % 4, byte)]);
  const text = pad(Buffer.from(JSON.stringify(json)), 0x20);
  const data = pad(bin, 0);
  const chunk = (length, type) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(length, 0);
    head.writeUInt32LE(type, 4);
    return head;
  };
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + data.length, 8);
  return Buffer.concat([header, chunk(text.length, 0x4e4f534a), text, chunk(data.length, 0x004e4942), data]);
}

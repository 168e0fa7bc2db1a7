// How the page paints while a long take loads and its default recipe is computed: a 60 000-frame
// take (the benchmark take's rows repeated) is loaded in the studio from its bytes, as a dropped
// file is, and the longest gap between animation frames over the whole load is reported (goal:
// under 250 ms), with the notice shown when it began, and the longest in the seconds after (the
// session save the load starts); then the longest in the seconds after a later change (the take
// starred) and its save; then the longest while smoothing is turned on and off again on that
// take and on the benchmark take itself (the longest of the shared takes where they are there).
// Beside each gap, the longest script the page ran outside the display loop's frame callbacks:
// a software renderer makes every frame long, and those callbacks wait on it, so this is the
// part of a gap that a machine drawing on a GPU would still see.
// Then the cost of the recipe run inline in the page, per frame, against one round trip through
// the recipe worker: where inline work would stop fitting between two paints.
// With --stub-drawing, WebGL's clears and draw calls do nothing: three.js still does all its own
// work each frame, the rasteriser none. That stands in for a machine whose GPU draws, and tells
// the page's own gaps from a software renderer's, which shares the cores with the page and the
// recipe worker.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { BENCH_TAKE, repeatedTake } from './long_take.mjs';
import { studioSession } from '../tests/studio/support/browser.mjs';

const LONG_FRAMES = 60_000;
const GAP_GOAL_MS = 250;
const INLINE_SIZES = [50, 200, 1000];
const SETTLE_MS = 3000;

const STUB_DRAWING = process.argv.includes('--stub-drawing');

const session = await studioSession();
try {
  const { page } = await session.open({
    viewport: { width: 960, height: 600 },
    drawing: !STUB_DRAWING,
  });
  if (STUB_DRAWING) console.log('draw calls stubbed: the page\'s own gaps, as on a machine whose GPU draws');
  // The take's bytes are put in the page first, as a file's read would leave them, so that only
  // the studio's own work is measured.
  const text = repeatedTake(BENCH_TAKE, LONG_FRAMES);
  await page.evaluate((t) => { window.__longTake = new TextEncoder().encode(t); }, text);

  // Every animation frame's time while `work` runs and for SETTLE_MS after it (the session save
  // that follows a load); the longest gap in each part.
  const paintGaps = (work) => page.evaluate(async ([job, settleMs]) => {
    const stamps = [];
    let recording = true;
    const record = (t) => {
      stamps.push(t);
      if (recording) requestAnimationFrame(record);
    };
    requestAnimationFrame(record);
    // What the notice line said when: the phase a gap falls in.
    const said = [];
    const notice = document.getElementById('notice');
    const watch = new MutationObserver(() => said.push([performance.now(), notice.textContent]));
    watch.observe(notice, { childList: true });
    // The page's own long scripts (the display loop's frame callbacks aside, which wait on the
    // renderer): the pauses a machine drawing on a GPU would still see.
    const scripts = [];
    const frames = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        scripts.push(...entry.scripts.filter((run) => !run.invoker.startsWith('FrameRequestCallback')));
      }
    });
    frames.observe({ type: 'long-animation-frame' });
    const start = performance.now();
    const jobs = {
      idle: () => null,
      load: () => __studio.loadClipFile('long.bvh', window.__longTake),
      star: () => document.querySelector('#rail-list .take-star').click(),
      loadBench: () => __studio.loadClipFile('bench.bvh', window.__benchTake),
      smooth: () => __studio.setRecipe({ smooth: !__studio.clips[__studio.activeIdx].recipe.smooth }),
    };
    const value = await jobs[job]();
    const end = performance.now();
    await new Promise((resolve) => setTimeout(resolve, settleMs));
    recording = false;
    const longest = (from, to) => {
      let gap = 0;
      let at = 0;
      for (let i = 1; i < stamps.length; i += 1) {
        if (stamps[i] < from || stamps[i - 1] > to) continue;
        if (stamps[i] - stamps[i - 1] > gap) [gap, at] = [stamps[i] - stamps[i - 1], stamps[i - 1]];
      }
      const phase = said.filter(([t]) => t <= at).at(-1)?.[1] ?? '';
      return { gap, at: at - start, phase };
    };
    watch.disconnect();
    frames.disconnect();
    const longestScript = scripts.reduce((a, b) => (b.duration > (a?.duration ?? 0) ? b : a), null);
    const script = longestScript
      ? `${longestScript.duration.toFixed(0)} ms (${longestScript.invoker})` : 'none over 50 ms';
    const log = value && __studio.clips.find((c) => c.name === value).cleanLog.fixFeet?.text;
    return {
      total: end - start, frames: stamps.length, during: longest(start, end), after: longest(end, Infinity), log, script,
    };
  }, [work, SETTLE_MS]);

  const idle = await paintGaps('idle');
  console.log(`idle studio: ${idle.frames} animation frames in ${SETTLE_MS} ms, `
    + `longest gap ${idle.after.gap.toFixed(0)} ms`);
  const result = await paintGaps('load');
  console.log(`studio load + default recipe of ${LONG_FRAMES} frames of ${basename(BENCH_TAKE)} `
    + `(${(text.length / 1e6).toFixed(1)} MB): ${(result.total / 1000).toFixed(1)} s, `
    + `${result.frames} animation frames, longest gap ${result.during.gap.toFixed(0)} ms `
    + `at ${(result.during.at / 1000).toFixed(1)} s, after the notice "${result.during.phase}" `
    + `(goal < ${GAP_GOAL_MS} ms); in the `
    + `${SETTLE_MS} ms after (session save): ${result.after.gap.toFixed(0)} ms; longest script outside `
    + `the display loop: ${result.script}; fix feet: ${result.log}`);
  const later = await paintGaps('star');
  console.log(`a later save (the take starred): longest gap ${later.after.gap.toFixed(0)} ms in the `
    + `${SETTLE_MS} ms after; longest script outside the display loop: ${later.script}`);

  const toggleSmoothing = async (label) => {
    for (const turn of ['on', 'off']) {
      const toggled = await paintGaps('smooth');
      console.log(`smoothing turned ${turn} on ${label}: ${(toggled.total / 1000).toFixed(1)} s, `
        + `longest gap ${toggled.during.gap.toFixed(0)} ms after "${toggled.during.phase}" `
        + `(goal < ${GAP_GOAL_MS} ms); ${toggled.after.gap.toFixed(0)} ms in the ${SETTLE_MS} ms after; `
        + `longest script outside the display loop: ${toggled.script}`);
    }
  };
  await toggleSmoothing(`the ${LONG_FRAMES}-frame take`);
  await page.evaluate((t) => { window.__benchTake = new TextEncoder().encode(t); }, readFileSync(BENCH_TAKE, 'utf8'));
  await paintGaps('loadBench');
  await toggleSmoothing(basename(BENCH_TAKE));

  // The recipe inline on the page's own engine, against the worker, on short takes.
  for (const frames of INLINE_SIZES) {
    const small = repeatedTake(BENCH_TAKE, frames);
    const timing = await page.evaluate(async ([t, label]) => {
      const { answerRecipe } = await import('./studio/clean/recipe-compute.mjs');
      const { computeRecipeOffThread } = await import('./studio/clean/recipe-runner.mjs');
      const engine = await (await import('./studio/core/engine-client.mjs')).loadEngine();
      const request = {
        fileName: label, text: t, recipe: { fixFeet: true, smooth: false, smoothStrength: 30 }, post: [], edits: { L: [], R: [] },
      };
      let start = performance.now();
      const inline = answerRecipe(engine, request);
      const inlineMs = performance.now() - start;
      start = performance.now();
      const worker = await computeRecipeOffThread(request, 'bench');
      const workerMs = performance.now() - start;
      const text = (answer) => new TextDecoder().decode(answer.bytes);
      return { inlineMs, workerMs, same: text(inline) === text(worker) };
    }, [small, `${frames}.bvh`]);
    console.log(`  ${frames} frames: inline ${timing.inlineMs.toFixed(0)} ms `
      + `(${((timing.inlineMs * 1000) / frames).toFixed(0)} us/frame), through the worker `
      + `${timing.workerMs.toFixed(0)} ms, same result: ${timing.same}`);
  }
} finally {
  await session.close();
}

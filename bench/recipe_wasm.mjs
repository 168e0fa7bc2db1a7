// The clean recipe in the WebAssembly build, run under node as the recipe worker runs it: fix
// feet, smoothing at 30 %, and the whole default recipe (fix feet on, smoothing off), on the
// benchmark take and on a 60 000-frame take made by repeating its rows. Each figure is also given
// as a multiple of one posing sweep of the same take (every frame posed once through the engine),
// the cheapest whole-take pass there is. Each figure is the best of a few runs; the first run's
// time is given too.
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { BENCH_TAKE, REPO, repeatedTake } from './long_take.mjs';

const WASM_DIR = join(REPO, process.env.TAKEFORGE_WASM_BUILD ?? 'build-wasm', 'takeforge');
const LONG_FRAMES = 60_000;
const NO_EDITS = { L: [], R: [] };
const DEFAULT_RECIPE = { fixFeet: true, smooth: false, smoothStrength: 30 };

const { default: createEngine } = await import(join(WASM_DIR, 'engine.mjs'));
const engine = await createEngine({ wasmBinary: readFileSync(join(WASM_DIR, 'engine.wasm')) });

// The first and the best of `runs` timings of `work`, in milliseconds. A first run on a long
// take also pays for the engine's memory growing and being touched for the first time.
function timings(runs, work) {
  const all = [];
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    work();
    all.push(performance.now() - start);
  }
  return { first: all[0], best: Math.min(...all) };
}

function poseSweep(take) {
  const rig = new engine.SourceRig(take);
  for (let f = 0; f < take.numFrames; f += 1) rig.pose(f, false);
  rig.delete();
}

function measure(label, text, runs) {
  const { take, refusal } = engine.openBVH(label, text);
  if (!take) throw new Error(refusal);
  const sweep = timings(runs, () => poseSweep(take)).best;
  const figures = [
    ['fix feet', () => engine.fixFeet(take, NO_EDITS)],
    ['smooth 30 %', () => engine.smoothChannels(take, 30, NO_EDITS)],
    ['default recipe', () => engine.computeRecipe(take, DEFAULT_RECIPE, [], NO_EDITS).take.delete()],
  ];
  const frames = take.numFrames;
  console.log(`wasm ${label} (${frames} frames): pose sweep ${sweep.toFixed(1)} ms `
    + `(${((sweep * 1000) / frames).toFixed(2)} us/frame)`);
  for (const [name, work] of figures) {
    const { first, best } = timings(runs, work);
    console.log(`  ${name}: ${best.toFixed(0)} ms, ${((best * 1000) / frames).toFixed(1)} us/frame, `
      + `${(best / sweep).toFixed(1)} × the pose sweep (best of ${runs}; the first run ${first.toFixed(0)} ms)`);
  }
  take.delete();
}

measure(basename(BENCH_TAKE), readFileSync(BENCH_TAKE), 3);
measure(`${LONG_FRAMES} frames of ${basename(BENCH_TAKE)}`, repeatedTake(BENCH_TAKE, LONG_FRAMES), 2);

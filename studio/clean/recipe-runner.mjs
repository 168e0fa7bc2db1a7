// Runs recipe computations. A short take is computed inline: it is over before the page would
// miss a paint, and sooner than a worker could answer. A longer one goes to the recipe worker,
// which holds its own engine, started on first use and answering in the order asked; the notice
// line says what is being done until the answer comes, and the page keeps painting. Where no
// worker can be had, the computation runs inline.
import { engineMessage, startedEngine } from '../core/engine-client.mjs';
import { holdNotice } from '../ui/notice.mjs';
import { answerRecipe, withTextRead } from './recipe-compute.mjs';

// Takes with fewer channel values (frames × channels) than this are computed inline. The
// default recipe costs the page's engine 0.25 to 0.5 µs a value (bench/recipe_wasm.mjs: 102 ms
// for the 4511 frames × 96 channels of the benchmark take; bench/recipe_paint.mjs: 44 ms for
// 1000 frames in the page), and a worker round trip costs 100 to 200 ms more than the work, so an
// inline run stays under about 50 ms: a 96-channel take of up to about 1000 frames.
export const INLINE_MAX_VALUES = 100_000;

// Whether a take is long in that sense: its recipe runs on the worker, and the page finds its
// plants in a pause of their own.
export const isLongTake = (take) => take.numFrames * take.channelCount >= INLINE_MAX_VALUES;

let worker = null;
let workerFailed = false;
let nextId = 1;
// Request id → { request, resolve }.
const pending = new Map();

async function runInline({ request, resolve }) {
  try {
    resolve(answerRecipe(startedEngine(), await withTextRead(request)));
  } catch (err) {
    resolve({ error: engineMessage(err) });
  }
}

// The worker could not start (or died): what it was given runs inline, and so does what follows.
function dropWorker() {
  workerFailed = true;
  worker?.terminate();
  worker = null;
  const waiting = [...pending.values()];
  pending.clear();
  waiting.forEach(runInline);
}

function recipeWorker() {
  if (!worker && !workerFailed) {
    try {
      worker = new Worker(new URL('./recipe-worker.mjs', import.meta.url), { type: 'module' });
    } catch {
      workerFailed = true;
      return null;
    }
    worker.onmessage = ({ data: { id, answer } }) => {
      const job = pending.get(id);
      pending.delete(id);
      job?.resolve(answer);
    };
    worker.onerror = dropWorker;
  }
  return worker;
}

// Resolves to answerRecipe's answer for `request` on the worker, showing `notice` until it comes.
export function computeRecipeOffThread(request, notice) {
  const done = holdNotice(notice);
  return new Promise((resolve) => {
    const job = { request, resolve };
    const target = recipeWorker();
    if (!target) {
      runInline(job);
      return;
    }
    const id = nextId;
    nextId += 1;
    pending.set(id, job);
    // A text given as a Blob is passed by reference and read on the worker's thread.
    target.postMessage({ id, request });
  }).finally(done);
}

// answerRecipe's answer for a base take of `values` channel values, inline or on the worker.
export function computeRecipe(request, values, notice) {
  if (values >= INLINE_MAX_VALUES) return computeRecipeOffThread(request, notice);
  return new Promise((resolve) => runInline({ request, resolve }));
}

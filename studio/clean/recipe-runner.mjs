// Runs recipe computations. A short take is computed inline: it is over before the page would
// miss a paint, and sooner than a worker could answer. A longer one goes to the recipe worker,
// which holds its own engine, started on first use and answering in the order asked; the notice
// line says what is being done until the answer comes, and the page keeps painting. Where no
// worker can be had, the computation runs inline.
import { engineMessage, startedEngine } from '../app/engine-client.mjs';
import { toast } from '../ui/notice.mjs';
import { answerRecipe } from './recipe-compute.mjs';

// Takes shorter than this are computed inline. The default recipe costs about 0.15 ms a frame in
// the page's engine (bench/recipe_paint.mjs), so this stays within a few displayed frames.
export const INLINE_MAX_FRAMES = 300;
// The notice is shown again this often, so it stays up while a long take is computed.
const NOTICE_REPEAT_MS = 2000;

let worker = null;
let workerFailed = false;
let nextId = 1;
// Request id → { request, resolve }.
const pending = new Map();

function runInline({ request, resolve }) {
  try {
    resolve(answerRecipe(startedEngine(), request));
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
  toast(notice);
  const repeat = setInterval(() => toast(notice), NOTICE_REPEAT_MS);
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
    target.postMessage({ id, request });
  }).finally(() => clearInterval(repeat));
}

// answerRecipe's answer for the base take of `frames` frames, inline or on the worker.
export function computeRecipe(request, frames, notice) {
  if (frames >= INLINE_MAX_FRAMES) return computeRecipeOffThread(request, notice);
  return new Promise((resolve) => runInline({ request, resolve }));
}

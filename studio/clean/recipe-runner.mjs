// Runs recipe computations off the main thread: one worker with its own engine, started on first
// use, answering requests in the order they were made. While one runs, the notice line says so
// and the page keeps painting. Where no worker can be had, the same computation runs inline.
import { engineMessage, startedEngine } from '../app/engine-client.mjs';
import { toast } from '../ui/notice.mjs';
import { answerRecipe } from './recipe-compute.mjs';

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

// Resolves to answerRecipe's answer for `request`, showing `notice` until it arrives.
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

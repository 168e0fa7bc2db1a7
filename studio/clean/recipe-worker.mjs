// The recipe worker: its own engine instance, computing one recipe per message in the order
// they come. Message in: { id, request } (answerRecipe's request); message out: { id, answer }
// with answerRecipe's answer (its bytes transferred), or { id, answer: { error } } when the
// engine failed.
import createEngine from '../../takeforge/engine.mjs';
import { answerRecipe } from './recipe-compute.mjs';

const engine = createEngine();

self.onmessage = async ({ data: { id, request } }) => {
  const started = await engine;
  let answer;
  try {
    answer = answerRecipe(started, request);
  } catch (err) {
    // A C++ exception arrives as a pointer.
    answer = { error: typeof err === 'number' ? started.exceptionMessage(err) : String(err?.message ?? err) };
  }
  // The text's buffer moves to the page instead of being copied.
  self.postMessage({ id, answer }, answer.bytes ? [answer.bytes.buffer] : []);
};

// The recipe worker: its own engine instance, computing one recipe per message in the order
// they come. Message in: { id, request } (answerRecipe's request); message out: { id, answer }
// with answerRecipe's answer (its bytes transferred), or { id, answer: { error } } when the
// engine failed.
import createEngine from '../../takeforge/engine.mjs';
import { errorMessage } from '../core/engine-client.mjs';
import { answerRecipe, withTextRead } from './recipe-compute.mjs';

const engine = createEngine();

self.onmessage = async ({ data: { id, request } }) => {
  const started = await engine;
  let answer;
  try {
    answer = answerRecipe(started, await withTextRead(request));
  } catch (err) {
    answer = { error: errorMessage(started, err) };
  }
  // The text's buffer moves to the page instead of being copied.
  self.postMessage({ id, answer }, answer.bytes ? [answer.bytes.buffer] : []);
};

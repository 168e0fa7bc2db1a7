// A take's recipe as edits see it: post-operations recorded for replay, and the result of a
// pass reported to the user and kept in the take's clean log.
import { toast } from '../ui/notice.mjs';
import { state } from '../app/state.mjs';

// Only a take with a recipe base replays its edits; otherwise the edit simply is its motion.
export function recordPost(clip, operation) {
  if (clip.recipeBase) clip.recipePost = [...(clip.recipePost ?? []), operation];
}

// `kind` is "changed", "none" or "error".
export function reportPass(id, kind, text) {
  toast(text);
  const clip = state.clips[state.activeIdx];
  if (clip) clip.cleanLog = { ...clip.cleanLog, [id]: { kind, text } };
}

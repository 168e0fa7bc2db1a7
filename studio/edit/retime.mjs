// Speed change: the take plays k times as fast, its frames kept (so regions and plants keep
// their frame numbers) under a frame time divided by k. Recorded in the recipe for replay.
import { startedEngine } from '../app/engine-client.mjs';
import { EVENTS, emit } from '../app/events.mjs';
import { hooks } from '../app/hooks.mjs';
import { fixed } from '../stage/clock.mjs';
import { activeClip, reselectClip } from '../takes/clips.mjs';
import { setTakeHandles } from '../takes/take-store.mjs';
import { toast } from '../ui/notice.mjs';
import { queueCleanEdit } from '../clean/clean-queue.mjs';
import { recordPost } from './recipe.mjs';
import { pushUndo } from './undo.mjs';
import { state } from '../app/state.mjs';

const PASSES_OFF = { fixFeet: false, smooth: false, smoothStrength: 0 };
const NO_EDITS = { L: [], R: [] };

function retime(clip, k) {
  const post = { op: 'retime', k };
  // The recipe's own replay of the operation, on the motion as it is.
  const { take } = startedEngine().computeRecipe(clip.data, PASSES_OFF, [post], NO_EDITS);
  pushUndo(clip);
  setTakeHandles(clip, { data: take });
  recordPost(clip, post);
  const seconds = fixed(take.numFrames * take.frameTime, 1);
  clip.cleanLog = {
    ...clip.cleanLog,
    retime: { kind: 'changed', text: `Speed ×${k}; the clip is now ${seconds} s.` },
  };
  hooks.renderCleanResults();
  reselectClip(clip);
  emit(EVENTS.takesChanged);
  toast(`Speed ×${k} — clip is now ${seconds}s${k > 1 ? ' (use this on takes tracked at 0.5×)' : ''}`);
}

// Resolves once the selected take's speed has changed by `k` (0.5 or 2 from the panel).
export function doRetime(k) {
  const clip = activeClip();
  if (!clip) return Promise.resolve();
  return queueCleanEdit(() => {
    if (state.clips.includes(clip)) retime(clip, k);
  });
}

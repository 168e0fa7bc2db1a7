// Speed change: the take plays k times as fast, its frames kept (so regions and plants keep
// their frame numbers) under a frame time divided by k. Recorded in the recipe for replay.
import { EVENTS, emit } from '../core/events.mjs';
import { state } from '../core/state.mjs';
import { fixed } from '../stage/clock.mjs';
import { activeClip, reselectClip } from '../takes/clips.mjs';
import { setTakeHandles } from '../takes/take-store.mjs';
import { toast } from '../ui/notice.mjs';
import { queueCleanEdit } from '../edit/clean-queue.mjs';
import { computedTake } from './recipe-apply.mjs';
import { recordPost } from './recipe.mjs';
import { pushUndo } from '../edit/undo.mjs';

const PASSES_OFF = { fixFeet: false, smooth: false, smoothStrength: 0 };
const NO_EDITS = { L: [], R: [] };

async function retime(clip, k) {
  const post = { op: 'retime', k };
  const before = clip.data;
  // The recipe's own replay of the operation, on the motion as it is; a long take's text is
  // rebuilt off the page's thread.
  const computed = await computedTake(
    clip, before, { recipe: PASSES_OFF, post: [post], edits: NO_EDITS }, `Changing speed: ${clip.name}…`,
  );
  if (!computed) return;
  const { data } = computed;
  if (!state.clips.includes(clip) || clip.data !== before) {
    if (data !== before) data.delete();
    return;
  }
  pushUndo(clip);
  setTakeHandles(clip, { data });
  recordPost(clip, post);
  const seconds = fixed(data.numFrames * data.frameTime, 1);
  clip.cleanLog = {
    ...clip.cleanLog,
    retime: { kind: 'changed', text: `Speed ×${k}; the clip is now ${seconds} s.` },
  };
  emit(EVENTS.cleanResultsChanged);
  reselectClip(clip);
  emit(EVENTS.takesChanged);
  toast(`Speed ×${k} — clip is now ${seconds}s${k > 1 ? ' (use this on takes tracked at 0.5×)' : ''}`);
}

// Resolves once the selected take's speed has changed by `k` (0.5 or 2 from the panel).
export function doRetime(k) {
  const clip = activeClip();
  if (!clip) return Promise.resolve();
  return queueCleanEdit(() => {
    if (state.clips.includes(clip)) return retime(clip, k);
    return undefined;
  });
}

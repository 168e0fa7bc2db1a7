// Loading takes into the studio and selecting one.
import { loadEngine } from './engine-client.mjs';
import { markForFraming } from './framing.mjs';
import { hooks } from './hooks.mjs';
import { toast } from './notice.mjs';
import { setPage } from './pages.mjs';
import { setPlaying, setTimelineRange } from './playback.mjs';
import { refreshFrame } from './refresh.mjs';
import { state } from './state.mjs';

// Texts this long take the engine a noticeable moment: say so and let the notice paint
// before the page blocks.
const LARGE_TEXT = 4_000_000;
const PAINT_DELAY_MS = 30;

export function clipBaseName(fileName) {
  return fileName.replace(/\.bvh$/i, '');
}

export function uniqueClipName(base, clips = state.clips) {
  const taken = new Set(clips.map((c) => c.name));
  if (!taken.has(base)) return base;
  let k = 2;
  while (taken.has(`${base} (${k})`)) k += 1;
  return `${base} (${k})`;
}

// Adds a take from BVH text and selects it. Resolves to the take's name, or null when the
// engine refused the text (its message has been shown).
export async function loadClipFile(file, text) {
  if (text.length >= LARGE_TEXT) {
    toast(`Reading ${file}…`);
    await new Promise((resolve) => setTimeout(resolve, PAINT_DELAY_MS));
  }
  let engine;
  try {
    engine = await loadEngine();
  } catch (err) {
    toast(`Could not open ${file}: the motion engine did not start (${err.message})`);
    return null;
  }
  const opened = engine.openBVH(file, text);
  if (opened.refusal) {
    toast(opened.refusal);
    return null;
  }
  if (opened.notice) toast(opened.notice);
  const name = uniqueClipName(clipBaseName(file));
  state.clips.push({ name, fileName: file, data: opened.take });
  selectClip(state.clips.length - 1);
  document.getElementById('drop-hint').hidden = true;
  hooks.requestSessionSave();
  setPage('edit');
  return name;
}

export function selectClip(index) {
  const clip = state.clips[index];
  state.activeIdx = index;
  hooks.rebuildSourceRig(clip);
  state.frameFloat = 0;
  setTimelineRange(clip.data.numFrames);
  hooks.renderClipList();
  refreshFrame();
  markForFraming(clip);
  setPlaying(true);
  hooks.studioClipChanged();
  globalThis.__mascotHook?.clip?.();
}

export function openLoadedClip(name) {
  setPage('edit');
  toast(`Opened ${name} in Edit`);
}

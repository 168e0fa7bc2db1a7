// The character GLB export, baked in slices on the page's engine so that the page keeps
// painting while a long take is baked. The bake borrows the take's skeleton and the character
// on screen: it is dropped, unstepped, as soon as either is no longer the one it started with.
import { engineMessage, startedEngine } from '../app/engine-client.mjs';
import { state } from '../app/state.mjs';
import { trimShown } from '../edit/trim.mjs';
import { floorSetup, refreshFrame } from '../stage/refresh.mjs';
import { holdNotice, toast } from '../ui/notice.mjs';
import { download } from './download.mjs';

// Engine work per slice; the page paints between slices.
const SLICE_MS = 25;
// A bake still running after this long shows its progress in the notice line.
const NOTICE_AFTER_MS = 300;

// Resolves after the next paint.
function afterPaint() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

// Why the bake can no longer go on, or null while the take, its frames, its skeleton and the
// character are the ones it started with.
function whyStopped(started) {
  const clip = state.clips[state.activeIdx];
  if (clip !== started.clip) return 'another clip was selected';
  if (clip.data !== started.data || state.rig !== started.rig) return 'the clip’s frames changed';
  if (state.character !== started.character) return 'the character changed';
  return null;
}

function progressText(bake, started, progress) {
  const building = bake.groundProgress;
  if (building !== null) {
    return `Finding the floor: ${started.clip.name}… ${Math.floor(building * 100)}%`;
  }
  return `Baking ${bake.frames} frames onto ${started.character.name}… ${Math.floor(progress * 100)}%`;
}

// Steps the bake to its end between paints. Resolves to the GLB bytes, or null when the bake
// was dropped (the notice line says why).
async function runBake(bake, started) {
  const begun = performance.now();
  let release = null;
  try {
    for (;;) {
      const progress = bake.step(SLICE_MS);
      if (bake.done) return bake.bytes();
      if (performance.now() - begun >= NOTICE_AFTER_MS) {
        release?.();
        release = holdNotice(progressText(bake, started, progress));
      }
      await afterPaint();
      const why = whyStopped(started);
      if (why) {
        toast(`GLB export stopped: ${why}`);
        return null;
      }
    }
  } finally {
    release?.();
  }
}

// Bakes IN..OUT of the selected take onto the character on screen and saves the GLB. Resolves
// to {fileName, bytes, message}, or null when nothing was saved.
export async function exportGlb({ skeletonOnly }) {
  const clip = state.clips[state.activeIdx];
  const { rig, character } = state;
  if (!clip || !rig || !character) {
    toast('Load a clip and character first');
    return null;
  }
  const engine = startedEngine();
  const { data } = clip;
  const [first, last] = trimShown();
  let span;
  try {
    span = engine.glbSpan(data.numFrames, first, last);
  } catch (err) {
    toast(err.message);
    return null;
  }
  const started = { clip, data, rig, character };
  const bake = new engine.GlbBake(rig, character.engine, state.inPlace, floorSetup(), {
    f0: span.a,
    f1: span.b,
    frameTime: data.frameTime,
    skeletonOnly,
    name: clip.name,
  });
  let bytes;
  try {
    bytes = await runBake(bake, started);
  } catch (err) {
    toast(`GLB export failed: ${engineMessage(err)}`);
    bytes = null;
  } finally {
    bake.delete();
  }
  // The bake posed the live character frame by frame: the view shows the playhead again.
  refreshFrame();
  if (!bytes) return null;
  const fileName = engine.glbFileName(clip.name, character.name);
  if (!download(bytes, fileName, 'model/gltf-binary')) return null;
  const message = engine.glbMessage(span.b - span.a + 1, character.name);
  toast(message);
  return { fileName, bytes, message };
}

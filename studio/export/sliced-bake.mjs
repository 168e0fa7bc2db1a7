// The character exports bake on the page's engine in slices, so that the page keeps painting
// while a long take is baked. A bake borrows the take's skeleton and the character on screen: it
// is dropped, unstepped, as soon as either is no longer the one it started with.
import { engineMessage, startedEngine } from '../core/engine-client.mjs';
import { state } from '../core/state.mjs';
import { trimShown } from '../edit/trim.mjs';
import { refreshFrame } from '../stage/refresh.mjs';
import { holdNotice, toast } from '../ui/notice.mjs';
import { afterPaint } from '../core/yielding.mjs';

// Engine work per slice; the page paints between slices.
const SLICE_MS = 25;
// A bake still running after this long shows its progress in the notice line.
const NOTICE_AFTER_MS = 300;

// What a character export bakes: the selected take over IN..OUT on the character on screen, as
// {clip, data, rig, character, span: {a, b}}; null (with the refusal on the notice line) when
// something is missing or the range is empty.
export function bakeSubject() {
  const clip = state.clips[state.activeIdx];
  const { rig, character } = state;
  if (!clip || !rig || !character) {
    toast('Load a clip and character first');
    return null;
  }
  const [first, last] = trimShown();
  try {
    const span = startedEngine().bakeSpan(clip.data.numFrames, first, last);
    return { clip, data: clip.data, rig, character, span };
  } catch (err) {
    toast(engineMessage(err));
    return null;
  }
}

// Why the bake can no longer go on, or null while the take, its frames, its skeleton and the
// character are the ones it started with.
function whyStopped(subject) {
  const clip = state.clips[state.activeIdx];
  if (clip !== subject.clip) return 'another clip was selected';
  if (clip.data !== subject.data || state.rig !== subject.rig) return 'the clip’s frames changed';
  if (state.character !== subject.character) return 'the character changed';
  return null;
}

function progressText(bake, subject, progress) {
  const building = bake.groundProgress;
  if (building !== null) {
    return `Finding the floor: ${subject.clip.name}… ${Math.floor(building * 100)}%`;
  }
  return `Baking ${bake.frames} frames onto ${subject.character.name}… ${Math.floor(progress * 100)}%`;
}

// Steps the bake to its end between paints; false when it was dropped (the notice line says why).
async function stepToEnd(bake, subject, label) {
  const begun = performance.now();
  let release = null;
  try {
    for (;;) {
      const progress = bake.step(SLICE_MS);
      if (bake.done) return true;
      if (performance.now() - begun >= NOTICE_AFTER_MS) {
        release?.();
        release = holdNotice(progressText(bake, subject, progress));
      }
      await afterPaint();
      const why = whyStopped(subject);
      if (why) {
        toast(`${label} stopped: ${why}`);
        return false;
      }
    }
  } finally {
    release?.();
  }
}

// Makes the bake (`make(engine)`), steps it to its end and resolves to `read(bake)`, or null when
// it was dropped or failed ("{label} failed: …" on the notice line). The bake posed the live
// character frame by frame: the view shows the playhead again afterwards, in every case.
export async function bakeSliced(subject, label, make, read) {
  let bake = null;
  try {
    bake = make(startedEngine());
    return (await stepToEnd(bake, subject, label)) ? read(bake) : null;
  } catch (err) {
    toast(`${label} failed: ${engineMessage(err)}`);
    return null;
  } finally {
    bake?.delete();
    refreshFrame();
  }
}

// The Unity exports: the clip (the take baked on the character on screen exactly as the
// viewport shows it, in slices between paints) and the importer package.
import { engineMessage, startedEngine } from '../core/engine-client.mjs';
import { cleanState } from '../core/settings.mjs';
import { state } from '../core/state.mjs';
import { detectedPlants } from '../stage/contacts.mjs';
import { floorSetup } from '../stage/refresh.mjs';
import { toast } from '../ui/notice.mjs';
import { download } from './download.mjs';
import { bakeSliced, bakeSubject } from './sliced-bake.mjs';

// The take's plants as the clip's foot contacts: the left foot's, then the right's, in take
// frames (the importer cuts them to the clip).
function footContacts(clip) {
  const plants = detectedPlants(clip);
  if (!plants) return [];
  return ['L', 'R'].flatMap((foot) => plants[foot].map(([f0, f1]) => ({ foot, f0, f1 })));
}

// The take's regions as the clip's labels, not cut to the range either.
function regionLabels(clip) {
  return (clip.actions ?? []).map((r) => ({
    label: r.label ?? '',
    f0: r.f0,
    f1: r.f1,
    t: r.t ?? null,
    t_end: r.t_end ?? null,
    note: r.note ?? '',
    origin: r.origin ?? '',
    hand: r.hand ?? '',
  }));
}

// What the clip records about where it came from.
function sourceRecord(clip, span, character) {
  return {
    clip: clip.name,
    file: clip.fileName ?? null,
    frames: [span.a, span.b],
    character: character.name,
    floor: cleanState.floorMode,
    stopFeetSliding: Boolean(clip.recipe?.fixFeet),
    inPlace: state.inPlace,
    recipe: clip.recipe ?? null,
    cleanLog: clip.cleanLog ?? null,
    loop: Boolean(clip.isLoop),
  };
}

// Bakes IN..OUT of the selected take onto the character on screen and saves the .tfanim.
// Resolves to {fileName, text, message}, or null when nothing was saved.
export async function exportUnityClip() {
  const subject = bakeSubject();
  if (!subject) return null;
  const { clip, data, rig, character, span } = subject;
  const labels = regionLabels(clip);
  const baked = await bakeSliced(
    subject,
    'Unity clip',
    (engine) => new engine.UnityBake(rig, character.engine, state.inPlace, floorSetup(), {
      f0: span.a,
      f1: span.b,
      frameTime: data.frameTime,
      name: clip.name,
      labels,
      contacts: footContacts(clip),
      source: sourceRecord(clip, span, character),
    }),
    (bake) => ({ text: bake.text(), frames: bake.frames }),
  );
  if (!baked) return null;
  const engine = startedEngine();
  const fileName = engine.unityClipFileName(clip.name, character.name);
  if (!download(baked.text, fileName, 'application/json')) return null;
  const message = engine.unityClipMessage(baked.frames, character.name, labels.length);
  toast(message);
  return { fileName, text: baked.text, message };
}

// The importer package: the engine's tar, compressed by the browser's gzip. Resolves to
// {fileName, bytes, message}, or null when it could not be built (the notice line says why).
export async function saveUnityPackage() {
  const engine = startedEngine();
  let bytes;
  try {
    const tar = new Blob([engine.unityPackageTar()]);
    const gzip = tar.stream().pipeThrough(new CompressionStream('gzip'));
    bytes = new Uint8Array(await new Response(gzip).arrayBuffer());
  } catch (err) {
    toast(`Could not build the Unity importer: ${engineMessage(err)}`);
    return null;
  }
  const fileName = engine.unityPackageFileName();
  if (!download(bytes, fileName, 'application/gzip')) return null;
  const message = engine.unityPackageMessage();
  toast(message);
  return { fileName, bytes, message };
}

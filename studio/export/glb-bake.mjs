// The character GLB export: the take baked onto the character on screen with the viewport's
// steps, in slices between paints.
import { startedEngine } from '../core/engine-client.mjs';
import { state } from '../core/state.mjs';
import { floorSetup } from '../stage/refresh.mjs';
import { toast } from '../ui/notice.mjs';
import { download } from './download.mjs';
import { bakeSliced, bakeSubject } from './sliced-bake.mjs';

// Bakes IN..OUT of the selected take onto the character on screen and saves the GLB. Resolves
// to {fileName, bytes, message}, or null when nothing was saved.
export async function exportGlb({ skeletonOnly }) {
  const subject = bakeSubject();
  if (!subject) return null;
  const { clip, data, rig, character, span } = subject;
  const bytes = await bakeSliced(
    subject,
    'GLB export',
    (engine) => new engine.GlbBake(rig, character.engine, state.inPlace, floorSetup(), {
      f0: span.a,
      f1: span.b,
      frameTime: data.frameTime,
      skeletonOnly,
      name: clip.name,
    }),
    (bake) => bake.bytes(),
  );
  if (!bytes) return null;
  const engine = startedEngine();
  const fileName = engine.glbFileName(clip.name, character.name);
  if (!download(bytes, fileName, 'model/gltf-binary')) return null;
  const message = engine.glbMessage(span.b - span.a + 1, character.name);
  toast(message);
  return { fileName, bytes, message };
}

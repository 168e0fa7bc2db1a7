// Names given to takes, kinds of incoming files, page names and the standalone check.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { clipBaseName, uniqueClipName } from '../../../studio/takes/clips.mjs';
import { fileKind } from '../../../studio/takes/files.mjs';
import { resolvePage } from '../../../studio/ui/pages.mjs';
import { isStandalone } from '../../../studio/core/platform.mjs';

test('a take is named after its file without a final .bvh, made unique', () => {
  const taken = (...names) => names.map((name) => ({ name }));
  const cases = [
    ['walk', [], 'walk'],
    ['walk', taken('walk'), 'walk (2)'],
    ['walk', taken('walk', 'walk (2)'), 'walk (3)'],
    ['walk', taken('walk', 'walk (3)'), 'walk (2)'],
    ['walk (2)', taken('walk (2)'), 'walk (2) (2)'],
    ['Walk', taken('walk'), 'Walk'],
  ];
  for (const [base, clips, want] of cases) assert.equal(uniqueClipName(base, clips), want, `${base}`);
  const files = [
    ['RUN.BVH', 'RUN'], ['walk.bvh', 'walk'], ['a.bvh.bvh', 'a.bvh'], ['jump.Bvh', 'jump'],
    ['notes.bvh.txt', 'notes.bvh.txt'], ['.bvh', ''],
  ];
  for (const [file, want] of files) assert.equal(clipBaseName(file), want, file);
});

test('incoming files are sorted by extension, in any case', () => {
  const cases = [
    ['walk.bvh', 'bvh'], ['WALK.BVH', 'bvh'],
    ['hero.glb', 'character'], ['avatar.VRM', 'character'], ['rig.fbx', 'character'], ['scene.gltf', 'character'],
    ['poses.npz', 'npz'],
    ...['mp4', 'mov', 'm4v', 'avi', 'mkv', 'WEBM'].map((ext) => [`clip.${ext}`, 'video']),
    ['notes.txt', 'other'], ['README', 'other'], ['walk.bvh.zip', 'other'], ['bvh', 'other'],
  ];
  for (const [name, want] of cases) assert.equal(fileKind(name), want, name);
});

test('page names and aliases', () => {
  const cases = [
    ['library', 'library'], ['pipeline', 'library'], ['edit', 'edit'], ['retarget', 'edit'],
    ['export', 'edit'], ['Library', 'edit'], ['', 'edit'], [undefined, 'edit'], ['toString', 'edit'],
  ];
  for (const [name, want] of cases) assert.equal(resolvePage(name), want, String(name));
});

test('the page knows when it runs as the desktop product', () => {
  const at = (protocol, flag) => ({ location: { protocol }, __TAKEFORGE_STANDALONE__: flag });
  const cases = [
    [at('takeforge:', undefined), true],
    [at('http:', undefined), false],
    [at('http:', true), true],
    [at('https:', 1), true],
    [at('http:', 0), false],
  ];
  for (const [win, want] of cases) assert.equal(isStandalone(win), want, JSON.stringify(win));
});

// The studio's folders are layers: a module imports only from its own folder and the folders
// before it in this order, so no two folders import each other.
//
//   core → ui → stage → takes → edit → clean → character → export → app
//
// core holds what every area uses (state, events, engine client, settings, yielding, platform);
// app only starts the page (start-up, the automation handle, the keys). A module that must reach
// a folder after its own emits an event (core/events.mjs) that the later module listens for, has
// the later module register with it (a display step, a framed body), or is handed a function by
// app/ at start-up.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join, posix, relative } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const ORDER = ['core', 'ui', 'stage', 'takes', 'edit', 'clean', 'character', 'export', 'app'];

// The repository's studio/, found upwards from this file, wherever in tests/ it stands.
function studioFolder() {
  const here = dirname(fileURLToPath(import.meta.url));
  for (let dir = here; dir !== dirname(dir); dir = dirname(dir)) {
    if (existsSync(join(dir, 'studio', 'Takeforge.html'))) return join(dir, 'studio');
  }
  throw new Error(`no studio/ above ${here}`);
}

// Comments blanked to spaces (lines kept), so that an import named in a comment is not read.
function withoutComments(source) {
  const blank = (text) => text.replace(/[^\n]/g, ' ');
  return source.replace(/\/\*[\s\S]*?\*\//g, blank).replace(/^[ \t]*\/\/.*$/gm, blank);
}

const PATTERNS = [
  // import … from '…' and export … from '…', over several lines.
  /\b(?:import|export)\b[^'"`;]*?\bfrom\s*(['"])([^'"]+)\1/g,
  // import '…'
  /\bimport\s*(['"])([^'"]+)\1/g,
  // import('…'), and an import of a computed name, which cannot be checked.
  /\bimport\s*\(\s*(?:(['"])([^'"]+)\1\s*\))?/g,
  // A worker's module: new URL('…', import.meta.url).
  /\bnew\s+URL\(\s*(['"])([^'"]+)\1\s*,\s*import\.meta\.url\s*\)/g,
];

// Every module a source names, as { imported, line }; imported null for a computed import.
function importsOf(source) {
  const code = withoutComments(source);
  const found = [];
  for (const pattern of PATTERNS) {
    for (const match of code.matchAll(pattern)) {
      found.push({ imported: match[2] ?? null, line: code.slice(0, match.index).split('\n').length });
    }
  }
  return found;
}

// What breaks the order in `files` (module path under studio/ → its source), one text each.
function layerViolations(files) {
  const problems = new Set();
  for (const [file, source] of files) {
    const folder = file.includes('/') ? file.split('/')[0] : null;
    if (!ORDER.includes(folder)) {
      problems.add(`${file}: studio/${folder ?? ''} has no place in the layer order`);
      continue;
    }
    for (const { imported, line } of importsOf(source)) {
      if (imported === null) {
        problems.add(`${file}:${line} imports a computed name, which cannot be checked`);
        continue;
      }
      if (!imported.startsWith('.')) continue;
      const target = posix.normalize(posix.join(posix.dirname(file), imported));
      // Outside the studio: the engine's module.
      if (target.startsWith('../')) continue;
      const to = target.split('/')[0];
      if (ORDER.indexOf(to) > ORDER.indexOf(folder)) {
        problems.add(`${file}:${line} imports ${target}, but ${to}/ comes after ${folder}/`);
      }
    }
  }
  return [...problems];
}

function studioModules() {
  const studio = studioFolder();
  const files = new Map();
  for (const entry of readdirSync(studio, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile() || !entry.name.endsWith('.mjs')) continue;
    const path = join(entry.parentPath ?? entry.path, entry.name);
    files.set(relative(studio, path).split('\\').join('/'), readFileSync(path, 'utf8'));
  }
  return files;
}

test('every studio module imports only from its own folder and the folders before it', () => {
  const files = studioModules();
  assert.ok(files.has('app/main.mjs'), 'the studio modules were found');
  assert.ok(importsOf(files.get('app/main.mjs')).length > 0, 'the start-up\'s imports were read');
  assert.deepEqual(layerViolations(files), []);
});

test('an import of a later folder is named, however it is written', () => {
  const later = (line, target) => (
    `stage/x.mjs:${line} imports ${target}, but ${target.split('/')[0]}/ comes after stage/`);
  const cases = [
    ['a static import', "import { a } from '../app/main.mjs';\n", later(1, 'app/main.mjs')],
    ['an import over several lines',
      "// the list\nimport {\n  a,\n  b,\n} from '../export/e.mjs';\n", later(2, 'export/e.mjs')],
    ['a re-export', "export { a } from '../clean/c.mjs';\n", later(1, 'clean/c.mjs')],
    ['an import for its effect', "import '../takes/t.mjs';\n", later(1, 'takes/t.mjs')],
    ['a dynamic import',
      "const f = async () => (await import('../edit/e.mjs')).f;\n", later(1, 'edit/e.mjs')],
    ['a worker\'s module',
      "new Worker(new URL('../clean/w.mjs', import.meta.url), { type: 'module' });\n",
      later(1, 'clean/w.mjs')],
    ['an import of a computed name', "const m = await import(`../${name}.mjs`);\n",
      'stage/x.mjs:1 imports a computed name, which cannot be checked'],
  ];
  for (const [what, source, want] of cases) {
    assert.deepEqual(layerViolations(new Map([['stage/x.mjs', source]])), [want], what);
  }
});

test('imports of the own and earlier folders, the engine and packages pass, as do comments', () => {
  const source = [
    "import * as THREE from 'three';",
    "import { state } from '../core/state.mjs';",
    "import { toast } from '../ui/notice.mjs';",
    "import { sticks } from './sticks.mjs';",
    "import createEngine from '../../takeforge/engine.mjs';",
    "// import { later } from '../app/main.mjs';",
    "/* const m = await import('../export/e.mjs'); */",
    "toast('video import is not available in this version');",
    '',
  ].join('\n');
  assert.deepEqual(layerViolations(new Map([['stage/x.mjs', source]])), []);
});

test('of two folders that import each other, the import of the later one is named', () => {
  const files = new Map([
    ['takes/clips.mjs', "import { redraw } from '../edit/timeline.mjs';\n"],
    ['edit/timeline.mjs', "import { selectClip } from '../takes/clips.mjs';\n"],
  ]);
  assert.deepEqual(layerViolations(files), [
    'takes/clips.mjs:1 imports edit/timeline.mjs, but edit/ comes after takes/',
  ]);
});

test('a module outside the ordered folders is named until its folder is placed', () => {
  const files = new Map([['props/grips.mjs', ''], ['loose.mjs', '']]);
  assert.deepEqual(layerViolations(files), [
    'props/grips.mjs: studio/props has no place in the layer order',
    'loose.mjs: studio/ has no place in the layer order',
  ]);
});

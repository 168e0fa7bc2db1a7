// What the studio's tests share without a browser: where the tree and the built studio are,
// the test takes, and takes and characters made on the fly.
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const DIST = resolve(process.env.TAKEFORGE_DIST ?? join(REPO, 'dist'));
const ARTIFACTS = join(REPO, 'test-artifacts');

export function testData(name) {
  return readFileSync(join(REPO, 'tests/data', name));
}

export function artifactPath(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  return join(ARTIFACTS, name);
}

// A small valid BVH: a root and one child, `rows` motion rows under a header declaring
// `declared` frames.
export function bvhText({ declared, rows = declared, frameTime = '0.0333333' }) {
  const lines = [
    'HIERARCHY',
    'ROOT Hips',
    '{',
    '  OFFSET 0 0 0',
    '  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation',
    '  JOINT Spine',
    '  {',
    '    OFFSET 0 10 0',
    '    CHANNELS 3 Zrotation Xrotation Yrotation',
    '    End Site',
    '    {',
    '      OFFSET 0 10 0',
    '    }',
    '  }',
    '}',
    'MOTION',
    `Frames: ${declared}`,
    `Frame Time: ${frameTime}`,
  ];
  for (let i = 0; i < rows; i += 1) lines.push(`0 ${90 + (i % 7)} 0 0 ${i % 11} 0 0 0 ${i % 5}`);
  return `${lines.join('\n')}\n`;
}

// A take's text with its motion rows repeated, in order, to `frames` rows under its own header:
// long takes made on the fly rather than kept as files.
export function repeatedRows(text, frames) {
  const lines = text.split(/\r?\n/);
  const framesLine = lines.findIndex((line) => /^Frames:/.test(line));
  const rows = lines.slice(framesLine + 2).filter((line) => line.trim() !== '');
  const out = [...lines.slice(0, framesLine), `Frames: ${frames}`, lines[framesLine + 1]];
  for (let f = 0; f < frames; f += 1) out.push(rows[f % rows.length]);
  return `${out.join('\n')}\n`;
}

// A GLB file of a glTF document and its binary buffer (Buffers), for characters the tests build.
export function packGlb(json, bin) {
  const pad = (buf, byte) => Buffer.concat([buf, Buffer.alloc((4 - (buf.length % 4)) % 4, byte)]);
  const text = pad(Buffer.from(JSON.stringify(json)), 0x20);
  const data = pad(bin, 0);
  const chunk = (length, type) => {
    const head = Buffer.alloc(8);
    head.writeUInt32LE(length, 0);
    head.writeUInt32LE(type, 4);
    return head;
  };
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + 8 + text.length + 8 + data.length, 8);
  return Buffer.concat([header, chunk(text.length, 0x4e4f534a), text, chunk(data.length, 0x004e4942), data]);
}

// A character file with extensions the engine does not read, and the check that an export kept
// them. Usage: node unknown_extensions.mjs make IN.glb OUT.glb | check EXPORTED.glb
import { readFileSync, writeFileSync } from 'node:fs';

const NAME = 'EXT_takeforge_test_unknown';

function chunks(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const jsonLength = view.getUint32(12, true);
  const json = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonLength)));
  return { json, bin: bytes.subarray(20 + jsonLength) };  // the BIN chunk with its header
}

function pack(json, binChunk) {
  let text = new TextEncoder().encode(JSON.stringify(json));
  const padded = new Uint8Array(Math.ceil(text.length / 4) * 4).fill(0x20);
  padded.set(text);
  text = padded;
  const out = new Uint8Array(12 + 8 + text.length + binChunk.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, out.length, true);
  view.setUint32(12, text.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  out.set(text, 20);
  out.set(binChunk, 20 + text.length);
  return out;
}

const [mode, file, out] = process.argv.slice(2);
const { json, bin } = chunks(new Uint8Array(readFileSync(file)));
if (mode === 'make') {
  json.extensionsUsed = [...(json.extensionsUsed ?? []), NAME];
  json.extensions = { ...(json.extensions ?? {}), [NAME]: { note: 'kept as it is' } };
  json.nodes[0].extensions = { [NAME]: { weight: 2 } };
  json.meshes[0].extras = { author: 'test' };
  writeFileSync(out, pack(json, bin));
} else if (mode === 'check') {
  const kept = json.extensionsUsed?.includes(NAME) && json.extensions?.[NAME]?.note === 'kept as it is' &&
    json.nodes[0].extensions?.[NAME]?.weight === 2 && json.meshes[0].extras?.author === 'test';
  if (!kept) {
    console.error(`${file}: the unknown extension or extras were not kept`);
    process.exit(1);
  }
} else {
  console.error('usage: node unknown_extensions.mjs make IN.glb OUT.glb | check EXPORTED.glb');
  process.exit(2);
}

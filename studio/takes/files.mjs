// Files coming in: drops anywhere on the window (with the dashed outline while dragging)
// and the .bvh file chooser. A dropped character file goes to the character area, whose opener
// the start-up hands over.
import { loadClipFile, openLoadedClip, selectClip } from './clips.mjs';
import { pairDroppedClips } from './pairing.mjs';
import { toast } from '../ui/notice.mjs';
import { state } from '../core/state.mjs';

const CHARACTER_EXTS = ['glb', 'vrm', 'fbx', 'gltf'];
const VIDEO_EXTS = ['mp4', 'mov', 'm4v', 'avi', 'mkv', 'webm'];

export function fileKind(fileName) {
  const ext = /\.([^.]*)$/.exec(fileName)?.[1].toLowerCase() ?? '';
  if (ext === 'bvh') return 'bvh';
  if (CHARACTER_EXTS.includes(ext)) return 'character';
  if (ext === 'npz') return 'npz';
  if (VIDEO_EXTS.includes(ext)) return 'video';
  return 'other';
}

const NOT_OPENED = {
  npz: (file) => `${file}: Takeforge opens .bvh motion files`,
  video: (file) => `${file}: video import is not available in this version`,
  other: (file) => `Not a file Takeforge opens: ${file}`,
};

// Keypoint archives belong to the capture console: refused by name; contents passed along
// with the name are never read.
export function loadNpzFile(name) {
  toast(NOT_OPENED.npz(name));
}

// The keypoint panel is never shown here, so there is nothing to hide.
export function clearNpz() {}

// Resolves to the file's bytes (the engine reads them as UTF-8 text without a second copy
// as a script string), or null after telling the user the file could not be read.
function readFileBytes(file) {
  return file.arrayBuffer().then((buffer) => new Uint8Array(buffer)).catch(() => {
    toast(`Could not read ${file.name}`);
    return null;
  });
}

// Handles the files of one drop in the order given, character files by `openCharacterFile(file)`.
// Takes are loaded only when every read has finished, so they arrive in drop order whatever order
// the reads complete in.
export async function openDroppedFiles(files, openCharacterFile) {
  const reads = [];
  for (const file of files) {
    const kind = fileKind(file.name);
    if (kind === 'bvh') {
      reads.push(readFileBytes(file).then((text) => text === null ? null : { fileName: file.name, text }));
    } else if (kind === 'character') {
      openCharacterFile(file);
    } else if (kind === 'npz') {
      loadNpzFile(file.name);
    } else {
      toast(NOT_OPENED[kind](file.name));
    }
  }

  const loaded = [];
  for (const read of await Promise.all(reads)) {
    if (!read) continue;
    const name = await loadClipFile(read.fileName, read.text);
    if (name !== null) loaded.push({ name, fileName: read.fileName, clip: state.clips.at(-1) });
  }
  if (!loaded.length) return;
  if (loaded.length > 1) pairDroppedClips(loaded);

  // The second person of a two-person take is never the one shown first.
  const first = loaded.find((l) => !/_p1\.bvh$/i.test(l.fileName)) ?? loaded[0];
  const index = state.clips.indexOf(first.clip);
  if (index < 0) return;
  if (index !== state.activeIdx) selectClip(index);
  openLoadedClip(first.clip.name);
}

// Opens a file the server serves, for scripts. Resolves like loadClipFile; a keypoint archive
// is refused as a drop refuses it, unread (resolves to null); fails when the file cannot be
// read or is not a take. The engine gets the bytes, as from a drop: a
// browser-decoded text would already have lost names that are not UTF-8.
export async function openPath(url, name) {
  if (fileKind(name) === 'npz') {
    loadNpzFile(name);
    return null;
  }
  let bytes;
  try {
    const reply = await fetch(url);
    if (!reply.ok) throw new Error(`status ${reply.status}`);
    bytes = new Uint8Array(await reply.arrayBuffer());
  } catch {
    throw new Error(`cannot read ${url}`);
  }
  if (fileKind(name) !== 'bvh') throw new Error(`unsupported file type: ${name}`);
  return loadClipFile(name, bytes);
}

// Files picked in the chooser load one by one as their reads complete.
function openChosenFiles(files) {
  for (const file of files) {
    if (fileKind(file.name) === 'npz') {
      loadNpzFile(file.name);
      continue;
    }
    readFileBytes(file).then(async (text) => {
      if (text === null) return;
      const name = await loadClipFile(file.name, text);
      if (name !== null) openLoadedClip(name);
    });
  }
}

export function wireFiles(viewport, openCharacterFile) {
  // dragenter/dragleave fire for every child crossed; count them so the outline only goes
  // when the drag really leaves the window.
  let depth = 0;
  const setOutline = (on) => viewport.classList.toggle('drag-over', on);

  window.addEventListener('dragenter', (e) => {
    e.preventDefault();
    depth += 1;
    setOutline(true);
  });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('dragleave', () => {
    depth = Math.max(depth - 1, 0);
    if (depth === 0) setOutline(false);
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    depth = 0;
    setOutline(false);
    const files = [...(e.dataTransfer?.files ?? [])];
    if (files.length) openDroppedFiles(files, openCharacterFile);
  });

  const chooser = document.getElementById('file-chooser');
  const choose = () => chooser.click();
  document.getElementById('load-bvh').addEventListener('click', choose);
  document.getElementById('drop-load').addEventListener('click', choose);
  chooser.addEventListener('change', () => {
    openChosenFiles([...chooser.files]);
    // Cleared so choosing the same file again still reports a change.
    chooser.value = '';
  });
}

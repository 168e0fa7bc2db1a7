// The session store: every loaded take with its edits, kept in the page's IndexedDB without
// a save command. Saves are debounced; a pending save is written at once when the page is
// hidden or closed, and when the desktop host is about to close its window.
import { clipFields } from './clip-fields.mjs';
import { openTake, selectClip } from './clips.mjs';
import { loadEngine } from '../core/engine-client.mjs';
import { EVENTS, emit, on } from '../core/events.mjs';
import { toast } from '../ui/notice.mjs';
import { setPlaying } from '../stage/playback.mjs';
import { state } from '../core/state.mjs';
import { spliceTakes, takeText } from './take-store.mjs';

const DB_NAME = 'takeforge-studio';
const DB_VERSION = 1;
const STORE = 'clips';
const SAVE_DELAY_MS = 700;

const SAVED = 'Session saved';
const SAVING = 'Saving…';

function showSaveState(text) {
  document.getElementById('save-chip').textContent = text;
}

let opening = null;

// The session database, opened once; null when it cannot be opened.
export function studioDB() {
  opening ??= new Promise((resolve) => {
    try {
      const request = indexedDB.open(DB_NAME, DB_VERSION);
      // Records are kept under their take's position, so they carry no key of their own.
      request.onupgradeneeded = () => request.result.createObjectStore(STORE);
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
  return opening;
}

// Resolves true once the transaction is committed, false when it fails.
function committed(tx) {
  return new Promise((resolve) => {
    tx.oncomplete = () => resolve(true);
    tx.onerror = () => resolve(false);
    tx.onabort = () => resolve(false);
  });
}

// The stored form of a take: every field registered as stored, its engine handles as Blobs of
// their BVH text (kept per handle by the take store, so a save makes no text again and IndexedDB
// keeps a reference rather than cloning the text). Caches and the plant-edit counter are left out.
function storedRecord(clip) {
  const record = {};
  for (const { name, stored } of clipFields()) {
    if (stored) record[stored.key] = stored.write(clip[name], takeText);
  }
  return record;
}

// A take put back from its stored record, its texts already opened as `handles`. Fields not
// stored are made fresh from the restored ones. The recipe is not run again: the stored frames
// are its result.
function restoredClip(record, handles) {
  const clip = {};
  const fresh = [];
  for (const field of clipFields()) {
    if (field.handle) clip[field.name] = handles[field.name];
    else if (field.stored) clip[field.name] = field.stored.read(record[field.stored.key]);
    else fresh.push(field);
  }
  for (const field of fresh) clip[field.name] = field.fresh(clip);
  return clip;
}

let saveTimer = 0;
let lastWrite = Promise.resolve(true);

// One write replaces the whole stored session with the take list as it is now.
async function writeSession() {
  const db = await studioDB();
  if (!db) return false;
  let tx;
  try {
    const records = state.clips.map(storedRecord);
    tx = db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    store.clear();
    records.forEach((record, key) => store.put(record, key));
    // Commit without waiting for the requests' replies: a page being closed may not get them.
    tx.commit?.();
  } catch (err) {
    // A take that cannot be stored must not cost the others: the last saved session stays.
    try {
      tx?.abort();
    } catch {
      // Already finished.
    }
    console.error('session not saved:', err);
    return false;
  }
  const ok = await committed(tx);
  if (ok && !saveTimer) showSaveState(SAVED);
  return ok;
}

function writeNow() {
  saveTimer = 0;
  lastWrite = writeSession();
  return lastWrite;
}

// Asks for a save; a burst of requests writes once, SAVE_DELAY_MS after the last.
export function persistSession() {
  showSaveState(SAVING);
  clearTimeout(saveTimer);
  saveTimer = setTimeout(writeNow, SAVE_DELAY_MS);
}

export function cancelSessionSave() {
  clearTimeout(saveTimer);
  saveTimer = 0;
}

// Writes a pending save now. Resolves true once the store holds the take list as it stands
// (or as the last save left it, when none is pending), false when that write failed.
export function flushSession() {
  if (!saveTimer) return lastWrite;
  clearTimeout(saveTimer);
  return writeNow();
}

function readRecords(db) {
  return new Promise((resolve) => {
    try {
      const request = db.transaction(STORE, 'readonly').objectStore(STORE).getAll();
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve([]);
    } catch {
      resolve([]);
    }
  });
}

// A stored text (a Blob, or a string as earlier releases stored it) opened as an accepted take,
// or null when it no longer opens.
async function openStoredText(engine, fileName, text) {
  if (typeof text !== 'string' && !(text instanceof Blob)) return null;
  try {
    return (await openTake(engine, String(fileName), text)).take;
  } catch {
    return null;
  }
}

// Each handle field's stored text opened as a take (a text stored twice, once), or null where
// none was stored. Null when a text no longer opens or the take's motion is missing.
async function openHandles(engine, record) {
  const opened = new Map();
  const handles = {};
  for (const { name, handle, stored } of clipFields()) {
    if (!handle) continue;
    const text = record[stored.key];
    if (text === undefined || text === null) {
      handles[name] = null;
      continue;
    }
    if (!opened.has(text)) opened.set(text, await openStoredText(engine, record.fileName, text));
    handles[name] = opened.get(text);
    if (!handles[name]) break;
  }
  const takes = [...opened.values()];
  if (handles.data && takes.every(Boolean)) return handles;
  for (const take of takes) take?.delete();
  return null;
}

async function reopenClip(engine, record) {
  if (typeof record !== 'object' || record === null) return null;
  const handles = await openHandles(engine, record);
  return handles && restoredClip(record, handles);
}

// Puts the saved takes back at start. Resolves true when at least one was restored.
export async function restoreSession() {
  const db = await studioDB();
  if (!db) return false;
  const records = await readRecords(db);
  if (!records.length) return false;
  let engine;
  try {
    engine = await loadEngine();
  } catch {
    return false;
  }
  const restored = [];
  for (const record of records) {
    const clip = await reopenClip(engine, record);
    if (clip) restored.push(clip);
  }
  if (!restored.length) return false;

  // Takes the user loaded while the store answered stay selected, after the older ones; the
  // save their loading scheduled may already have written them alone, so save again.
  const loadedMeanwhile = state.clips.length > 0;
  spliceTakes(0, 0, ...restored);
  if (loadedMeanwhile) {
    if (state.activeIdx >= 0) state.activeIdx += restored.length;
    emit(EVENTS.cardsChanged);
    persistSession();
  } else {
    selectClip(0);
    setPlaying(false);
  }
  document.getElementById('drop-hint').hidden = true;
  const n = restored.length;
  toast(n === 1 ? '1 clip restored from last session' : `${n} clips restored from last session`);
  return true;
}

// Empties the stored session. Resolves true once the store is empty.
export async function clearSessionDB() {
  const db = await studioDB();
  if (!db) return false;
  let tx;
  try {
    tx = db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).clear();
  } catch {
    return false;
  }
  const ok = await committed(tx);
  if (ok && !saveTimer) showSaveState(SAVED);
  return ok;
}

export function installSession() {
  on(EVENTS.takesChanged, persistSession);
  // The debounce would lose a change made just before the page goes away.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushSession();
  });
  window.addEventListener('pagehide', () => flushSession());
  // The desktop host calls this before it closes its window, and waits for it (bounded).
  globalThis.__takeforgeBeforeClose = flushSession;
}

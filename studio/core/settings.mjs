// The key-value settings store (the page's localStorage) and the settings kept in it: the clean
// settings and the joint recognition switch.
// Every access is guarded: a store that is missing, full or refusing leaves the studio on its
// defaults, with changes lasting only for the run.
const CLEAN_KEY = 'takeforge.clean.v1';

export function cleanDefaults() {
  return {
    floorMode: 'guard',
    guardStrength: 100,
    airCm: 20,
    footprints: true,
    strengths: { smooth: 30, raiseGuard: 10, makeLoop: 0.35 },
    checked: {},
  };
}

// Null when the store cannot be read or has no value under the key.
export function readSetting(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeSetting(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // Dropped: the setting lasts for this run only.
  }
}

const isRecord = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);

// The stored clean settings over the defaults, one level deeper for the strengths, so a
// setting added after the record was stored keeps its default.
export function mergeCleanSettings(text) {
  const defaults = cleanDefaults();
  let stored;
  try {
    stored = JSON.parse(text);
  } catch {
    return defaults;
  }
  if (!isRecord(stored)) return defaults;
  const strengths = isRecord(stored.strengths) ? stored.strengths : {};
  return { ...defaults, ...stored, strengths: { ...defaults.strengths, ...strengths } };
}

// Read once at start; from then on this record is the truth and changes are written through.
export let cleanState = cleanDefaults();

export function loadCleanSettings() {
  cleanState = mergeCleanSettings(readSetting(CLEAN_KEY));
}

export function saveCleanState() {
  writeSetting(CLEAN_KEY, JSON.stringify(cleanState));
}

// Whether a take without a joint map of its own uses the engine's recognition step after the
// naming rules (on) or the naming rules alone. Read once at start, like the clean settings.
const RECOGNITION_KEY = 'takeforge.slotRecognition.v1';

export let slotRecognition = true;

export function loadSlotRecognition() {
  slotRecognition = readSetting(RECOGNITION_KEY) !== 'off';
}

export function saveSlotRecognition(on) {
  slotRecognition = Boolean(on);
  writeSetting(RECOGNITION_KEY, slotRecognition ? 'on' : 'off');
}

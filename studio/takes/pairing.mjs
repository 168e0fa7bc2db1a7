// Two-person takes: two loaded takes paired under one key, each one person (0 or 1) of it.
import { registerClipFields } from './clip-fields.mjs';
import { EVENTS, emit } from '../core/events.mjs';
import { toast } from '../ui/notice.mjs';
import { refreshFrame } from '../stage/refresh.mjs';
import { state } from '../core/state.mjs';

// A base name, then an optional "_p" and one digit naming the person, then ".bvh".
const PERSON_FILE = /^(.*?)(?:_p(\d))?\.bvh$/i;

// A split half and a loaded take are nobody's partner.
registerClipFields({
  pair: { fresh: () => null, stored: { read: (pair) => pair ?? null } },
  pairPerson: { fresh: () => 0, stored: { read: (person) => Math.trunc(Number(person)) || 0 } },
});

// For a paired take: its person number and the partner take; null otherwise.
export function personOf(clip) {
  if (!clip?.pair) return null;
  const partner = state.clips.find((c) => c !== clip && c.pair === clip.pair);
  return partner ? { person: clip.pairPerson, partner } : null;
}

function pairKey() {
  const random = Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36));
  return `pair${Date.now().toString(36)}${random.join('')}`;
}

// Pairs two loaded takes, each given as [take name, person], under a fresh key. False unless
// both exist and their person numbers differ.
export function pairClips([nameA, personA], [nameB, personB]) {
  const a = state.clips.find((c) => c.name === nameA);
  const b = state.clips.find((c) => c.name === nameB);
  if (!a || !b || a === b || personA === personB) return false;
  const pair = pairKey();
  Object.assign(a, { pair, pairPerson: personA });
  Object.assign(b, { pair, pairPerson: personB });
  return true;
}

// Takes dropped together whose file names differ only in the person suffix are paired.
export function pairDroppedClips(loaded) {
  const groups = new Map();
  for (const { name, fileName } of loaded) {
    const match = PERSON_FILE.exec(fileName);
    if (!match) continue;
    const person = match[2] === undefined ? 0 : Number(match[2]);
    if (person > 1) continue;
    groups.set(match[1], [...(groups.get(match[1]) ?? []), [name, person]]);
  }
  let paired = 0;
  for (const group of groups.values()) {
    if (group.length === 2 && pairClips(...group)) paired += 1;
  }
  if (!paired) return;
  // The partner of the selected take follows, and the session keeps the pairs.
  emit(EVENTS.takesChanged);
  // The selected take may be one of them: its tint shows without waiting for play.
  refreshFrame();
  toast('Loaded both people of a two-person clip');
}

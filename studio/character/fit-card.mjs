// The FIT card: how many joint slots the character's rig and the selected take's skeleton fill,
// from the engine's counts, and how many of the take's slots its map fills beyond the naming
// rules. A badly mapped pair is shown in amber and opens Bone mapping.
import { state } from '../core/state.mjs';

export const BODY_SLOTS = 22;
export const FINGER_SLOTS = 30;
// Below these many body slots a character, or a take, counts as badly mapped.
export const CHARACTER_BODY_MIN = 16;
export const TAKE_BODY_MIN = 14;

// The report's lines as {html, bad} from the counts ({body, fingers}, or null when missing; the
// take's may say how many slots were filled beyond the naming rules as `recognised`).
export function rigHealth(characterCounts, takeCounts) {
  if (!characterCounts && !takeCounts) return { lines: ['Load a clip and character.'], bad: false };
  const lines = [];
  let bad = false;
  if (characterCounts) {
    lines.push(`Character: <strong>${characterCounts.body} / ${BODY_SLOTS}</strong> body bones mapped`);
    bad ||= characterCounts.body < CHARACTER_BODY_MIN;
  }
  if (takeCounts) {
    lines.push(`Clip: <strong>${takeCounts.body} / ${BODY_SLOTS}</strong> body joints found`);
    bad ||= takeCounts.body < TAKE_BODY_MIN;
    const n = takeCounts.recognised ?? 0;
    if (n > 0) lines.push(`${n} ${n === 1 ? 'joint' : 'joints'} recognised beyond the naming rules`);
  } else {
    lines.push('Load a clip to check its joints.');
  }
  const onCharacter = characterCounts?.fingers ?? 0;
  const inTake = takeCounts?.fingers ?? 0;
  if (onCharacter > 0 || inTake > 0) {
    let fingers = `Fingers: ${onCharacter} / ${FINGER_SLOTS} on the character`;
    if (takeCounts) fingers += `, ${inTake} / ${FINGER_SLOTS} in the clip`;
    lines.push(fingers);
  }
  if (bad) lines.push('Check Bone mapping below.');
  return { lines, bad };
}

// Slots of the take's current map that the naming rules leave empty.
function beyondRules(take) {
  const { rules, current } = take.slotMaps();
  return Object.keys(current).filter((slot) => !(slot in rules)).length;
}

export function updateRigHealth() {
  const { character, rig } = state;
  const take = state.clips[state.activeIdx]?.data;
  const takeCounts = rig && { ...rig.slotCounts, recognised: take ? beyondRules(take) : 0 };
  const { lines, bad } = rigHealth(character?.engine.slotCounts ?? null, takeCounts);
  const report = document.getElementById('fit-report');
  report.innerHTML = lines.join('<br>');
  report.classList.toggle('bad', bad);
  // Never closed here: the user may have opened it.
  if (bad) document.getElementById('bone-mapping').open = true;
}

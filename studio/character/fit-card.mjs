// The FIT card: how many joint slots the character's rig and the selected take's skeleton fill,
// from the engine's counts. A badly mapped pair is shown in amber and opens Bone mapping.
import { state } from '../app/state.mjs';

export const BODY_SLOTS = 22;
export const FINGER_SLOTS = 30;
// Below these many body slots a character, or a take, counts as badly mapped.
export const CHARACTER_BODY_MIN = 16;
export const TAKE_BODY_MIN = 14;

// The report's lines as {html, bad} from the counts ({body, fingers}, or null when missing).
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

export function updateRigHealth() {
  const { character, rig } = state;
  const { lines, bad } = rigHealth(character?.engine.slotCounts ?? null, rig?.slotCounts ?? null);
  const report = document.getElementById('fit-report');
  report.innerHTML = lines.join('<br>');
  report.classList.toggle('bad', bad);
  // Never closed here: the user may have opened it.
  if (bad) document.getElementById('bone-mapping').open = true;
}

// The "Bone mapping" section: one row per joint slot (the body's, then the fingers') whose list
// offers "(none)" and every bone of the character. A choice maps the slot in the engine, which
// binds the character to the selected take again; the frame is then posed anew. The changes
// belong to the character on screen and end with it.
import { startedEngine } from '../core/engine-client.mjs';
import { state } from '../core/state.mjs';
import { refreshFrame } from '../stage/refresh.mjs';
import { toast } from '../ui/notice.mjs';
import { updateRigHealth } from './fit-card.mjs';
import { fillMappingRows, onMappingChoice, showMappingChoice } from './mapping-rows.mjs';

// Rows for the character on screen (none without one), then the FIT card.
export function buildMappingUI() {
  const rows = document.getElementById('mapping-rows');
  const { character } = state;
  if (!character) {
    rows.replaceChildren();
  } else {
    const bones = character.engine.boneNames.map((label, value) => ({ value, label }));
    fillMappingRows(rows, startedEngine().slotNames(), bones, character.engine.slotToBone);
  }
  updateRigHealth();
}

// Any bone is accepted for any slot; the take's rig, when there is one, is bound again.
export function mapSlot(slot, bone) {
  const { character } = state;
  if (!character || !character.engine.mapSlot(slot, bone, state.rig)) return false;
  showMappingChoice(document.getElementById('mapping-rows'), slot, bone);
  refreshFrame();
  updateRigHealth();
  return true;
}

// The automatic map back; the hip ratio stays as it was.
export function resetMapping() {
  const { character } = state;
  if (!character) return;
  character.engine.resetSlotMap(state.rig);
  buildMappingUI();
  refreshFrame();
  toast('Bone mapping reset');
}

export function wireBoneMapping() {
  onMappingChoice(document.getElementById('mapping-rows'), mapSlot);
  document.getElementById('mapping-reset').addEventListener('click', resetMapping);
}

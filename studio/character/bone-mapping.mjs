// The "Bone mapping" section: one row per joint slot (the body's, then the fingers') whose list
// offers "(none)" and every bone of the character. A choice maps the slot in the engine, which
// binds the character to the selected take again; the frame is then posed anew. The changes
// belong to the character on screen and end with it.
import { startedEngine } from '../app/engine-client.mjs';
import { state } from '../app/state.mjs';
import { refreshFrame } from '../stage/refresh.mjs';
import { toast } from '../ui/notice.mjs';
import { updateRigHealth } from './fit-card.mjs';

const NONE = -1;

function mappingRow(slot, boneNames, bone) {
  const row = document.createElement('label');
  row.className = 'mapping-row';
  const name = document.createElement('span');
  name.textContent = slot;
  const select = document.createElement('select');
  select.dataset.slot = slot;
  select.add(new Option('(none)', String(NONE)));
  boneNames.forEach((boneName, i) => select.add(new Option(boneName, String(i))));
  select.value = String(bone ?? NONE);
  row.append(name, select);
  return row;
}

// Rows for the character on screen (none without one), then the FIT card.
export function buildMappingUI() {
  const rows = document.getElementById('mapping-rows');
  const { character } = state;
  if (!character) {
    rows.replaceChildren();
  } else {
    const boneNames = character.engine.boneNames;
    const slotToBone = character.engine.slotToBone;
    rows.replaceChildren(...startedEngine().slotNames()
      .map((slot) => mappingRow(slot, boneNames, slotToBone[slot])));
  }
  updateRigHealth();
}

// Any bone is accepted for any slot; the take's rig, when there is one, is bound again.
export function mapSlot(slot, bone) {
  const { character } = state;
  if (!character || !character.engine.mapSlot(slot, bone, state.rig)) return false;
  const select = document.querySelector(`#mapping-rows select[data-slot="${slot}"]`);
  if (select) select.value = String(bone);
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
  document.getElementById('mapping-rows').addEventListener('change', (event) => {
    const { slot } = event.target.dataset;
    if (slot) mapSlot(slot, Number(event.target.value));
  });
  document.getElementById('mapping-reset').addEventListener('click', resetMapping);
}

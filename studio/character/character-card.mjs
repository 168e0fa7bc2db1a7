// The Character tab's CHARACTER card: the character selector and the SHOW switches. The
// switches hold for the run: a new character follows Body and Bones from its first showing.
import { setStickOn } from '../stage/source-rig.mjs';
import { state } from '../core/state.mjs';
import { buildTgtBones, showTgtBones, updateTgtBones } from './bone-lines.mjs';

// Value and label of each built-in character's entry.
const BUILT_IN_CHARACTERS = [['', 'Mannequin'], ['vita', 'Vire']];
const CUSTOM = '__custom';

// The entry the selector stands for, kept apart from the control's value, which already shows
// the user's new choice while that character loads.
let shownEntry = '';
const view = { bodyOn: true, bonesOn: false };

export function fillCharacterSelector() {
  const select = document.getElementById('char-sel');
  select.replaceChildren(...BUILT_IN_CHARACTERS.map(([value, label]) => new Option(label, value)));
  shownEntry = select.value;
}

export function shownCharacterEntry() {
  return shownEntry;
}

// Shows an entry. The custom entry (a user's file) is added or renamed with its label; any
// other entry removes it.
export function charSelShow(value, label) {
  const select = document.getElementById('char-sel');
  let custom = select.querySelector(`option[value="${CUSTOM}"]`);
  if (value === CUSTOM) {
    if (!custom) {
      custom = new Option('', CUSTOM);
      select.add(custom);
    }
    if (label !== undefined) custom.textContent = label;
  } else {
    custom?.remove();
  }
  select.value = value;
  shownEntry = value;
}

// The character's bone lines, built (again) for the character on screen, shown or hidden as
// the Bones switch stands.
export function rebuildBoneLines() {
  if (state.character) buildTgtBones(state.character.model, view.bonesOn);
}

// The switches as they stand, for scripts.
export function showSwitches() {
  return { body: view.bodyOn, bones: view.bonesOn, source: state.stickOn };
}

// Every mesh of the character follows the Body switch, except props in its hands.
export function applyBodyVisibility() {
  state.character?.group.traverse((object) => {
    if (object.isMesh && !object.userData.prop) object.visible = view.bodyOn;
  });
}

export function wireShowSwitches() {
  const button = (name) => document.querySelector(`[data-show="${name}"]`);
  const mark = (name, on) => button(name).setAttribute('aria-pressed', String(on));
  const setBones = (on) => {
    view.bonesOn = on;
    mark('bones', on);
    showTgtBones(on);
    if (on && state.character) updateTgtBones(state.character.model);
  };
  mark('source', state.stickOn);
  mark('body', view.bodyOn);
  mark('bones', view.bonesOn);
  button('source').addEventListener('click', () => {
    setStickOn(!state.stickOn);
    mark('source', state.stickOn);
  });
  // Body and Bones are never both turned off by the Body switch: something stays visible.
  button('body').addEventListener('click', () => {
    view.bodyOn = !view.bodyOn;
    mark('body', view.bodyOn);
    if (!view.bodyOn && !view.bonesOn) setBones(true);
    applyBodyVisibility();
  });
  button('bones').addEventListener('click', () => setBones(!view.bonesOn));
}

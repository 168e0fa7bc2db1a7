// The Character tab's CHARACTER card: the character selector and the SHOW switches.
import { setStickOn } from './source-rig.mjs';
import { state } from './state.mjs';

// Value and label of each built-in character's entry.
const BUILT_IN_CHARACTERS = [['', 'Mannequin'], ['vita', 'Vire']];

export function fillCharacterSelector() {
  const select = document.getElementById('char-sel');
  select.replaceChildren(...BUILT_IN_CHARACTERS.map(([value, label]) => new Option(label, value)));
}

export function wireShowSwitches() {
  const source = document.querySelector('[data-show="source"]');
  const mark = () => source.setAttribute('aria-pressed', String(state.stickOn));
  mark();
  source.addEventListener('click', () => {
    setStickOn(!state.stickOn);
    mark();
  });
}

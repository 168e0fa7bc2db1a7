// Keyboard shortcuts of the edit page and the Escape chain.
import { closeConfirmBox, confirmBoxOpen } from '../ui/confirm-box.mjs';
import { setTrimIn, setTrimOut } from '../edit/trim.mjs';
import { doUndo } from '../edit/undo.mjs';
import { closeMenus, isMenuOpen } from '../ui/menus.mjs';
import { currentPage } from '../ui/pages.mjs';
import { setPlaying, stepBy } from '../stage/playback.mjs';
import { toggleCleanFold } from '../ui/sidepanel.mjs';
import { shownFrame, state } from '../core/state.mjs';

const BUTTON_INPUTS = new Set(['button', 'submit', 'reset', 'image']);
const TEXT_INPUTS = new Set([
  'text', 'number', 'search', 'email', 'url', 'tel', 'password',
  'date', 'time', 'datetime-local', 'month', 'week',
]);

// Controls that use the keys themselves (fields, sliders, check boxes, selectors).
function ownsKeys(el) {
  if (!el) return false;
  if (el.tagName === 'INPUT') return !BUTTON_INPUTS.has(el.type);
  return el.tagName === 'SELECT' || el.tagName === 'TEXTAREA' || el.isContentEditable;
}

// Controls that Escape takes the focus from.
function isTextEntry(el) {
  if (!el) return false;
  if (el.tagName === 'INPUT') return TEXT_INPUTS.has(el.type);
  return el.tagName === 'SELECT' || el.tagName === 'TEXTAREA';
}

// Escape undoes the innermost thing first.
function escape() {
  const focused = document.activeElement;
  if (confirmBoxOpen()) closeConfirmBox();
  else if (isTextEntry(focused)) focused.blur();
  else if (isMenuOpen()) closeMenus();
}

// Letters without Ctrl, Cmd or Alt; with them the keys stay the browser's.
const LETTER_KEYS = {
  i: () => setTrimIn(shownFrame()),
  o: () => setTrimOut(shownFrame()),
  n: toggleCleanFold,
};

function onKeyDown(e) {
  if (e.key === 'Escape') {
    escape();
    return;
  }
  // A modal box keeps the keys to itself.
  if (ownsKeys(document.activeElement) || currentPage() !== 'edit' || confirmBoxOpen()) return;

  const command = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (key === ' ') {
    // Also keeps a focused button from being clicked by the same key.
    e.preventDefault();
    if (!e.repeat) setPlaying(!state.playing);
  } else if (key === 'ArrowLeft' || key === 'ArrowRight') {
    e.preventDefault();
    stepBy((key === 'ArrowRight' ? 1 : -1) * (e.shiftKey ? 10 : 1));
  } else if (command && !e.altKey && key === 'z') {
    e.preventDefault();
    doUndo();
  } else if (!command && !e.altKey) {
    LETTER_KEYS[key]?.();
  }
}

export function wireKeys() {
  window.addEventListener('keydown', onKeyDown);
}

// The edit page's side panel: its three tabs and folding it to a strip. Both are
// remembered in the settings store.
import { EVENTS, emit } from '../core/events.mjs';
import { readSetting, writeSetting } from '../core/settings.mjs';

const SIDE_TAB_KEY = 'takeforge.sideTab';
const FOLDED_KEY = 'takeforge.cleanFolded';
const TABS = ['clean', 'character', 'export'];

// Any name but the three tabs' opens the Clean tab.
const knownTab = (tab) => (TABS.includes(tab) ? tab : 'clean');

export function storedSideTab() {
  return knownTab(readSetting(SIDE_TAB_KEY));
}

// Shows a tab without touching the fold state (start-up keeps a folded panel folded).
export function showSideTab(name) {
  const tab = knownTab(name);
  for (const button of document.querySelectorAll('[data-side-tab]')) {
    button.setAttribute('aria-selected', String(button.dataset.sideTab === tab));
  }
  for (const pane of document.querySelectorAll('[data-side-pane]')) {
    pane.hidden = pane.dataset.sidePane !== tab;
  }
  writeSetting(SIDE_TAB_KEY, tab);
  emit(EVENTS.sideTabShown);
  window.dispatchEvent(new Event('resize'));
}

export function setSideTab(tab) {
  if (isCleanFolded()) setCleanFolded(false);
  showSideTab(tab);
}

function isCleanFolded() {
  return document.getElementById('side-panel').classList.contains('folded');
}

export function setCleanFolded(folded) {
  document.getElementById('side-panel').classList.toggle('folded', folded);
  const button = document.getElementById('side-fold');
  button.textContent = folded ? '‹' : '›';
  button.title = folded ? 'Show the panel (N)' : 'Hide the panel (N)';
  button.setAttribute('aria-expanded', String(!folded));
  writeSetting(FOLDED_KEY, folded ? '1' : '0');
  window.dispatchEvent(new Event('resize'));
}

export function toggleCleanFold() {
  setCleanFolded(!isCleanFolded());
}

export function wireSidePanel() {
  for (const button of document.querySelectorAll('[data-side-tab]')) {
    button.addEventListener('click', () => setSideTab(button.dataset.sideTab));
  }
  document.getElementById('side-fold').addEventListener('click', toggleCleanFold);
  setCleanFolded(readSetting(FOLDED_KEY) === '1');
}

// The clean panel, the side panel's first tab. Its first card holds the selected take's recipe
// (fix feet, smoothing with its strength), Make it loop with its blend, and the speed change,
// each row ending with the take's last result for it; its second card the floor (with the jump
// threshold and the floor read-out), footprints and in-place display. The panel only shows and
// starts: the edits are the recipe's, the loop's, the speed change's.
import { EVENTS, on } from '../core/events.mjs';
import { cleanState, saveCleanState } from '../core/settings.mjs';
import { state } from '../core/state.mjs';
import { doMakeLoop } from './make-loop.mjs';
import { waitForReport } from './recipe.mjs';
import { doRetime } from './retime.mjs';
import { refreshFrame, registerDisplayStep } from '../stage/refresh.mjs';
import {
  centimetresLabel, floorReadout, footNotice, percentLabel, secondsLabel,
} from './readouts.mjs';
import { setRecipe } from './recipe-apply.mjs';

// An Apply whose operation never reports gives the button back after this long.
const REPORT_WAIT_MS = 60_000;
const RESULT_IDS = ['fixFeet', 'smooth', 'makeLoop', 'retime'];

const byId = (id) => document.getElementById(id);
const activeTake = () => state.clips[state.activeIdx] ?? null;
const switchGroup = (name) => document.querySelector(`[data-switch="${name}"]`);

// Highlights the button of the switch's state and marks it checked.
function showSwitch(name, on) {
  for (const button of switchGroup(name).querySelectorAll('[role="radio"]')) {
    button.setAttribute('aria-checked', String((button.dataset.value === 'on') === on));
  }
}

// Calls `change(on)` when the button of the other state is pressed.
function wireSwitch(name, isOn, change) {
  for (const button of switchGroup(name).querySelectorAll('[role="radio"]')) {
    button.addEventListener('click', () => {
      const on = button.dataset.value === 'on';
      if (on !== isOn()) change(on);
    });
  }
}

function showResult(id, entry) {
  const line = document.querySelector(`[data-result="${id}"]`);
  line.hidden = !entry?.text;
  line.textContent = entry?.text ?? '';
  line.title = entry?.text ?? '';
  line.className = `result-line ${entry?.kind ?? ''}`;
}

// Redraws the panel for the selected take.
export function renderCleanResults() {
  const clip = activeTake();
  byId('clean-recipe-card').classList.toggle('no-take', !clip);
  for (const id of RESULT_IDS) showResult(id, clip?.cleanLog?.[id]);
  showSwitch('fixFeet', Boolean(clip?.recipe?.fixFeet));
  showSwitch('smooth', Boolean(clip?.recipe?.smooth));
  // While the take is not smoothed the slider shows the strength turning smoothing on would use.
  const strength = clip?.recipe?.smooth ? clip.recipe.smoothStrength : cleanState.strengths.smooth;
  showSlider('smooth-strength', strength, percentLabel);
  const notice = byId('foot-notice');
  notice.textContent = clip ? footNotice(state.rig?.footMapping() ?? null) : '';
  notice.hidden = !notice.textContent;
  const apply = byId('loop-apply');
  if (!apply.disabled) apply.textContent = clip?.cleanLog?.makeLoop?.kind === 'changed' ? 'Apply again' : 'Apply';
}

function showSlider(id, value, label) {
  byId(id).value = String(value);
  byId(`${id}-label`).textContent = label(value);
}

// Shows a slider's value as it moves and hands the value on; returns the slider.
function wireSlider(id, label, onInput) {
  const slider = byId(id);
  slider.addEventListener('input', () => {
    const value = Number(slider.value);
    showSlider(id, value, label);
    onInput(value);
  });
  return slider;
}

// Rewrites the floor read-out from the last frame's floor guard result.
function updateFloorLive() {
  const text = floorReadout(state.lastGround);
  const line = byId('floor-live');
  // Runs every shown frame: the page is touched only when the text changes.
  if (line.textContent !== text) line.textContent = text;
}

function showFloor() {
  const on = cleanState.floorMode !== 'off';
  showSwitch('floor', on);
  byId('jumps-row').hidden = !on;
}

function changeClean(patch) {
  Object.assign(cleanState, patch);
  saveCleanState();
  refreshFrame();
}

// Starts the operation of pass `id` (Make it loop) on the selected take; resolves to its report,
// or null when there is no take or nothing reported within a minute.
export async function runAdjust(id) {
  if (!activeTake()) {
    renderCleanResults();
    return null;
  }
  const apply = byId('loop-apply');
  apply.disabled = true;
  const report = waitForReport(id, REPORT_WAIT_MS);
  doMakeLoop();
  try {
    return await report;
  } finally {
    apply.disabled = false;
    renderCleanResults();
  }
}

function wireRecipeCard() {
  const recipe = () => activeTake()?.recipe;
  wireSwitch('fixFeet', () => Boolean(recipe()?.fixFeet), (on) => setRecipe({ fixFeet: on }));
  wireSwitch('smooth', () => Boolean(recipe()?.smooth), (on) => setRecipe({
    smooth: on, smoothStrength: cleanState.strengths.smooth,
  }));
  const strength = wireSlider('smooth-strength', percentLabel, (value) => {
    cleanState.strengths.smooth = value;
    saveCleanState();
  });
  strength.addEventListener('change', () => {
    if (recipe()?.smooth) setRecipe({ smoothStrength: Number(strength.value) });
  });
  wireSlider('loop-blend', secondsLabel, (value) => {
    cleanState.strengths.makeLoop = value;
    saveCleanState();
  });
  byId('loop-apply').addEventListener('click', () => runAdjust('makeLoop'));
  for (const button of document.querySelectorAll('[data-retime]')) {
    button.addEventListener('click', () => doRetime(Number(button.dataset.retime)));
  }
}

function wireFloorCard() {
  wireSwitch('floor', () => cleanState.floorMode !== 'off', (on) => {
    changeClean({ floorMode: on ? 'guard' : 'off' });
    showFloor();
  });
  wireSlider('jumps-above', centimetresLabel, (value) => changeClean({ airCm: value }));
  wireSwitch('footprints', () => cleanState.footprints, (on) => {
    changeClean({ footprints: on });
    showSwitch('footprints', on);
  });
  wireSwitch('inPlace', () => state.inPlace, (on) => {
    state.inPlace = on;
    showSwitch('inPlace', on);
    refreshFrame();
  });
}

// Built once at start, after the clean settings are read.
export function buildCleanPanel() {
  wireRecipeCard();
  wireFloorCard();
  showSlider('smooth-strength', cleanState.strengths.smooth, percentLabel);
  showSlider('loop-blend', cleanState.strengths.makeLoop, secondsLabel);
  showSlider('jumps-above', cleanState.airCm, centimetresLabel);
  // Any stored mode but "off" is the floor on.
  if (cleanState.floorMode !== 'off' && cleanState.floorMode !== 'guard') {
    cleanState.floorMode = 'guard';
    saveCleanState();
  }
  showFloor();
  showSwitch('footprints', cleanState.footprints);
  showSwitch('inPlace', state.inPlace);
  on(EVENTS.cleanResultsChanged, renderCleanResults);
  registerDisplayStep('frameShown', updateFloorLive);
  renderCleanResults();
}

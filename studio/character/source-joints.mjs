// The "Source joints" section: the selected take's joint map, one row per slot (the body's, then
// the fingers') whose list offers "(none)" and every joint of the take; rows the recognition step
// filled say how (the convention's name, or "shape"). A choice sets the take's own map (Reset to
// auto removes it); the map belongs to the take, travels with Undo and is saved with the session.
// A change recomputes the take's recipe, then re-selects it, which builds its rig, binds the
// character again and poses the frame. The switch turns the recognition step off for takes
// without a map of their own. Rows are drawn only while the section is open: a large skeleton
// makes thousands of list entries.
import { startedEngine } from '../core/engine-client.mjs';
import { EVENTS, emit, on } from '../core/events.mjs';
import { saveSlotRecognition, slotRecognition } from '../core/settings.mjs';
import { state } from '../core/state.mjs';
import { queueCleanEdit } from '../edit/clean-queue.mjs';
import { recomputeForJointMap } from '../clean/recipe-apply.mjs';
import { reselectKeepingPlace } from '../edit/trim.mjs';
import { pushUndo } from '../edit/undo.mjs';
import { applyJointMap } from '../takes/joint-map.mjs';
import { toast } from '../ui/notice.mjs';
import { fillMappingRows, NONE, onMappingChoice } from './mapping-rows.mjs';

const byId = (id) => document.getElementById(id);

const selectedClip = () => state.clips[state.activeIdx] ?? null;

// The selected take's maps (the take's slotMaps) with its hand-set map (`override`, or null),
// the current map by joint name (`named`) and the recognition setting; null without a take.
export function sourceJoints() {
  const clip = selectedClip();
  if (!clip) return null;
  const take = clip.data;
  const maps = take.slotMaps();
  const { jointNames } = take;
  const names = new Map(take.jointNodes.map((node, i) => [node, jointNames[i]]));
  const named = Object.fromEntries(Object.entries(maps.current).map(([slot, node]) => [slot, names.get(node)]));
  const override = clip.jointMap && { ...clip.jointMap };
  return { ...maps, override, named, recognition: slotRecognition };
}

function drawRows() {
  const rows = byId('source-joint-rows');
  const clip = selectedClip();
  if (!clip || !byId('source-joints').open) {
    rows.replaceChildren();
    return;
  }
  const take = clip.data;
  const { jointNames } = take;
  const joints = take.jointNodes.map((value, i) => ({ value, label: jointNames[i] }));
  const { current, auto, recognized } = take.slotMaps();
  // A recognised slot is marked while the take uses what recognition put there.
  const notes = Object.fromEntries(Object.entries(recognized)
    .filter(([slot]) => current[slot] === auto[slot]));
  fillMappingRows(rows, startedEngine().slotNames(), joints, current, notes);
}

function showRecognitionSwitch() {
  byId('slot-recognition').setAttribute('aria-pressed', String(slotRecognition));
}

// The take's map becomes `map` (null: automatic again), as an edit with an undo snapshot.
async function changeJointMap(clip, map, message) {
  pushUndo(clip);
  clip.jointMap = map;
  applyJointMap(clip);
  await recomputeForJointMap(clip);
  reselectKeepingPlace(clip);
  emit(EVENTS.takesChanged);
  emit(EVENTS.cleanResultsChanged);
  toast(message);
}

function queueJointEdit(edit) {
  const clip = selectedClip();
  if (!clip) return Promise.resolve(false);
  return queueCleanEdit(async () => {
    if (!state.clips.includes(clip)) return false;
    await edit(clip);
    return true;
  }).then((done) => done ?? false);
}

// Maps `slot` of the selected take to node `node` (NONE: to no joint). Any joint is accepted,
// also one another slot uses. Resolves true once the take shows it, false for an unknown slot
// or node.
export function mapSourceJoint(slot, node) {
  const clip = selectedClip();
  if (!clip || !startedEngine().slotNames().includes(slot)) return Promise.resolve(false);
  if (node !== NONE && !clip.data.jointNodes.includes(node)) return Promise.resolve(false);
  return queueJointEdit((c) => {
    const map = { ...c.data.slotMaps().current };
    if (node === NONE) delete map[slot];
    else map[slot] = node;
    const joint = node === NONE ? '(none)' : c.data.jointNames[c.data.jointNodes.indexOf(node)];
    return changeJointMap(c, map, `${slot}: ${joint}. Undo takes it back.`);
  });
}

// The same by joint name (null: no joint), for scripts.
export function setSourceJoint(slot, jointName) {
  const clip = selectedClip();
  if (!clip) return Promise.resolve(false);
  if (jointName === null) return mapSourceJoint(slot, NONE);
  const i = clip.data.jointNames.indexOf(jointName);
  return i < 0 ? Promise.resolve(false) : mapSourceJoint(slot, clip.data.jointNodes[i]);
}

// Removes the selected take's own map: the automatic one comes back.
export function resetSourceJoints() {
  return queueJointEdit((clip) => {
    if (!clip.jointMap) {
      toast('Source joints are automatic already');
      return undefined;
    }
    return changeJointMap(clip, null, 'Source joints reset');
  });
}

// Turns the recognition step on or off for every take without a map of its own; the selected
// take's recipe is computed again and the take re-selected, then the other takes' recipes, one
// after another. Resolves once the selected take shows the change.
export function setSlotRecognition(on) {
  saveSlotRecognition(on);
  showRecognitionSwitch();
  state.clips.forEach(applyJointMap);
  const clip = selectedClip();
  const shown = clip
    ? queueCleanEdit(async () => {
      if (!state.clips.includes(clip)) return;
      await recomputeForJointMap(clip);
      reselectKeepingPlace(clip);
      emit(EVENTS.takesChanged);
      emit(EVENTS.cleanResultsChanged);
      toast(slotRecognition ? 'Joint recognition on' : 'Joint recognition off: naming rules only');
    })
    : Promise.resolve();
  // Their fixed feet follow the legs their new map gives them.
  for (const other of state.clips.filter((c) => c !== clip && !c.jointMap)) {
    queueCleanEdit(async () => {
      if (!state.clips.includes(other)) return;
      await recomputeForJointMap(other);
      emit(EVENTS.takesChanged);
    });
  }
  return shown;
}

export function wireSourceJoints() {
  showRecognitionSwitch();
  onMappingChoice(byId('source-joint-rows'), mapSourceJoint);
  byId('source-joints-reset').addEventListener('click', () => resetSourceJoints());
  byId('slot-recognition').addEventListener('click', () => setSlotRecognition(!slotRecognition));
  byId('source-joints').addEventListener('toggle', drawRows);
  on(EVENTS.rigChanged, drawRows);
}

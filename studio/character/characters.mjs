// The character on screen: installing one (useCharacter), the start-up figure and the
// mannequin file, the character selector, and the user's own GLB and VRM files.
import {
  applyBodyVisibility, charSelShow, rebuildBoneLines, shownCharacterEntry,
} from './character-card.mjs';
import { buildMappingUI } from './bone-mapping.mjs';
import { updateTgtBones } from './bone-lines.mjs';
import { updateRigHealth } from './fit-card.mjs';
import { buildModel, disposeModel, showCurrentPose, showPose, slotBonePoints } from './character-model.mjs';
import { engineMessage, loadEngine, startedEngine } from '../core/engine-client.mjs';
import { EVENTS, on } from '../core/events.mjs';
import { toast } from '../ui/notice.mjs';
import { refreshFrame, registerDisplayStep } from '../stage/refresh.mjs';
import { registerFramedBody } from '../stage/framing.mjs';
import { showDisplays } from '../stage/scene.mjs';
import { state } from '../core/state.mjs';

export const MANNEQUIN_URL = 'characters/takeforge_mannequin.glb';
export const VIRE_URL = 'characters/vire.glb';
const CUSTOM = '__custom';
const VIRE = 'vita';

// The facing warning waits until the installation's own notices have been read.
const FACING_WARNING_MS = 1200;

let stage = null;
// VRM bone names of the last GLB load, for the next useCharacter.
let handedVrmNames = null;
// Each character load takes a ticket; an installation makes every older ticket stale, so a
// load that completes after another character was installed is dropped.
let ticket = 0;
let startFigure = null;
// Whether imported rigs are put into the forced T-pose when used (setForceTpose).
let forceTpose = true;

const delay = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

function stripExtension(fileName) {
  return fileName.replace(/\.[^.]*$/, '');
}

// Reads GLB bytes into a model without handing its VRM names on. Fails with the reader's
// message.
async function readModel(bytes) {
  const engine = await loadEngine();
  const { model, error } = engine.CharacterModel.fromGLB(bytes);
  if (!model) throw new Error(error);
  try {
    return await buildModel(model);
  } catch (err) {
    model.delete();
    throw err;
  }
}

// A GLB load: the model, with its VRM bone names handed to the next useCharacter.
export async function loadGLB(bytes) {
  const model = await readModel(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes));
  handedVrmNames = model.vrmBoneNames;
  return model;
}

async function standardModel() {
  const engine = await loadEngine();
  return buildModel(engine.CharacterModel.standard());
}

// The mannequin file as a model of its own, installed by nobody (the partner of a two-person
// take).
export async function loadMannequinModel() {
  return readModel(await fetchBytes(MANNEQUIN_URL));
}

// Reads a file the host serves; a reply that is not OK fails with its status code.
async function fetchBytes(url) {
  const reply = await fetch(url);
  if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
  return new Uint8Array(await reply.arrayBuffer());
}

function characterRecord(model, name) {
  const { handle } = model;
  return {
    name,
    model,
    group: model.group,
    skinnedMeshes: model.skinnedMeshes,
    engine: handle,
    get facing() { return handle.facing; },
    get tpose() { return handle.tpose; },
    get hipRatio() { return handle.hipRatio; },
    get bones() { return handle.boneNames; },
    get slotToBone() { return handle.slotToBone; },
  };
}

// Installs a model as the character on screen. The previous character's model is freed.
export function useCharacter(model, name, skinnedMeshes = model.skinnedMeshes) {
  ticket += 1;
  const previous = state.character;
  const { handle } = model;
  stage.tgtDisplay.clear();
  stage.tgtDisplay.add(model.group);

  const vrmNames = handedVrmNames;
  handedVrmNames = null;
  const meshIndexes = skinnedMeshes.map((mesh) => model.meshes.indexOf(mesh)).filter((i) => i >= 0);
  // The engine's one preparation: slots, the VRM map, and the T-pose of an imported rig (unless
  // the forced T-pose is switched off).
  const { facing, vrmMapped } = handle.prepareCharacter(
    name, meshIndexes, vrmNames, forceTpose ? null : false,
  );
  const character = characterRecord(model, name);
  state.character = character;
  if (previous && previous.model !== model) disposeModel(previous.model);

  if (!facing.ok) {
    const reason = facing.reason || 'its facing could not be read';
    delay(FACING_WARNING_MS).then(() => {
      if (state.character === character) {
        toast(`Check this character: ${reason}. Fix Left/Right in the mapping list.`);
      }
    });
  }
  if (vrmMapped > 0) toast(`VRM humanoid map applied: ${vrmMapped} bones mapped exactly`);
  if (state.rig) computeAux();

  // Nothing has posed the new character yet: its pose is computed for this first showing.
  showCurrentPose(model);
  showDisplays(stage, { source: state.rig !== null, character: true });
  applyBodyVisibility();
  rebuildBoneLines();
  buildMappingUI();
  refreshFrame();
  return character;
}

// Switches the character between the forced T-pose and its authored bind, and decides how the
// next imported rig is used. Answers "no-character", whether the T-pose aimed any bone, or
// "authored".
export function setForceTpose(on) {
  forceTpose = Boolean(on);
  const { character } = state;
  if (!character) return 'no-character';
  let result = 'authored';
  if (forceTpose) result = character.engine.applyForceTpose();
  else character.engine.restoreAuthoredBind();
  if (state.rig) computeAux();
  // The bind changed: the character is shown in it and its lines built on it.
  showCurrentPose(character.model);
  rebuildBoneLines();
  refreshFrame();
  return result;
}

// The character's retarget data and hip ratio against the selected take's rig (emptied
// without one). Returns the slots that have retarget data.
export function computeAux() {
  const { character, rig } = state;
  if (!character) return [];
  character.engine.bindCharacter(rig);
  return character.engine.auxSlots;
}

// Retargets a character to a source skeleton as posed now and shows it (both default to the
// ones on screen), without the partner.
export function retargetCharacter(character = state.character, rig = state.rig) {
  if (!character) return;
  startedEngine().retarget(rig, character.engine);
  showPose(character.model);
}

// Installs a loaded model unless a newer load or installation came first; a stale model is
// freed. True when installed.
function installIfCurrent(mine, model, name) {
  if (mine !== ticket) {
    disposeModel(model);
    return false;
  }
  useCharacter(model, name);
  return true;
}

// The simple built-in figure, "Standard".
async function installStandard() {
  const mine = ticket;
  return installIfCurrent(mine, await standardModel(), 'Standard');
}

// Loads the built-in mannequin file as the character; on any failure the simple figure
// stands in. True on success.
export async function loadDefaultMannequin(quiet = false) {
  const mine = ++ticket;
  try {
    const model = await loadGLB(await fetchBytes(MANNEQUIN_URL));
    return installIfCurrent(mine, model, 'Mannequin');
  } catch (err) {
    if (mine !== ticket) return false;
    await installStandard().catch(() => false);
    if (!quiet) toast(`Mannequin not found (${err.message}) - using the simple built-in figure`);
    return false;
  }
}

export async function installStartFigure() {
  try {
    if (await installStandard()) startFigure = state.character;
  } catch {
    // Without the engine there is no figure; opening a take reports why.
  }
}

// The mannequin replaces the start-up figure when the host has the file, unless another
// character was installed in the meantime.
export function loadMannequinIfPresent() {
  fetch(MANNEQUIN_URL, { method: 'HEAD' })
    .then((reply) => {
      if (reply.ok && startFigure && state.character === startFigure) loadDefaultMannequin(true);
    })
    .catch(() => {});
}

async function loadVire(previous) {
  toast('Loading Vire...');
  const mine = ++ticket;
  try {
    const model = await loadGLB(await fetchBytes(VIRE_URL));
    if (!installIfCurrent(mine, model, 'Vire')) return;
    charSelShow(VIRE);
    toast('Vire loaded');
  } catch (err) {
    if (mine !== ticket) return;
    toast(`Vire could not be loaded (${engineMessage(err)})`);
    charSelShow(previous);
  }
}

async function chooseCharacter(value) {
  const previous = shownCharacterEntry();
  if (value === previous || value === CUSTOM) return;
  if (value === VIRE) {
    await loadVire(previous);
    return;
  }
  const loaded = await loadDefaultMannequin(false);
  charSelShow('');
  if (loaded) toast('Target: Mannequin');
}

// A script's model installed as the user's own character, shown in the selector under its name
// as a chosen file would be.
export function useOwnCharacter(model, name, skinnedMeshes = model.skinnedMeshes) {
  const character = useCharacter(model, name, skinnedMeshes);
  charSelShow(CUSTOM, name);
  return character;
}

const CONVERT_FIRST = new Set(['fbx', 'gltf']);
const CHARACTER_FILES = new Set(['glb', 'vrm']);

// A user's character file, chosen or dropped.
export async function ingestCharacterFile(file) {
  const ext = /\.([^.]*)$/.exec(file.name)?.[1].toLowerCase() ?? '';
  if (CONVERT_FIRST.has(ext)) {
    toast(`${file.name}: convert to .glb first (Blender → File → Export → glTF 2.0, format GLB)`);
    return;
  }
  if (!CHARACTER_FILES.has(ext)) {
    toast(`Not a character file: ${file.name}`);
    return;
  }
  const mine = ++ticket;
  let model;
  try {
    model = await loadGLB(new Uint8Array(await file.arrayBuffer()));
  } catch (err) {
    if (mine === ticket) toast(`Load failed: ${engineMessage(err)}`);
    return;
  }
  const vrm = model.vrmBoneNames !== null;
  const name = stripExtension(file.name);
  if (!installIfCurrent(mine, model, name)) return;
  charSelShow(CUSTOM, name);
  if (!vrm) toast(`Character loaded: ${file.name} — check Bone mapping if the pose looks off`);
}

function wireCharacterCard() {
  const select = document.getElementById('char-sel');
  select.addEventListener('change', () => chooseCharacter(select.value));
  const chooser = document.getElementById('char-chooser');
  document.getElementById('char-add').addEventListener('click', () => chooser.click());
  chooser.addEventListener('change', () => {
    const [file] = chooser.files;
    // Cleared so choosing the same file again still reports a change.
    chooser.value = '';
    if (file) ingestCharacterFile(file);
  });
}

// World positions of the character's slot-mapped bones, for framing.
function characterBonePoints() {
  return state.character ? slotBonePoints(state.character.model) : [];
}

export function installCharacters(theStage) {
  stage = theStage;
  // A new rig of the selected take (or none) is what the character's retarget data is for.
  on(EVENTS.rigChanged, computeAux);
  on(EVENTS.rigChanged, updateRigHealth);
  registerDisplayStep('character', ({ character }) => showPose(character.model));
  registerDisplayStep('boneLines', ({ character }) => updateTgtBones(character.model));
  registerFramedBody('tgtDisplay', characterBonePoints);
  wireCharacterCard();
}

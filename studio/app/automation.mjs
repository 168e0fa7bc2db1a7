// The page's automation: the handle `__studio` that scripts and automated checks drive, and
// the calls into `__mascotHook`, an object a script may put on the page to follow it.
import {
  computeAux, loadGLB, retargetCharacter, setForceTpose, useOwnCharacter,
} from '../character/characters.mjs';
import { mapSlot, resetMapping } from '../character/bone-mapping.mjs';
import {
  resetSourceJoints, setSlotRecognition, setSourceJoint, sourceJoints,
} from '../character/source-joints.mjs';
import { showSwitches } from '../character/character-card.mjs';
import { tgtBoneSegments } from '../character/bone-lines.mjs';
import { EVENTS, on } from '../core/events.mjs';
import { loadClipFile, selectClip } from '../takes/clips.mjs';
import { clearNpz, loadNpzFile, openPath } from '../takes/files.mjs';
import { personOf } from '../takes/pairing.mjs';
import { partnerClipName } from '../character/partner.mjs';
import { doMakeLoop } from '../clean/make-loop.mjs';
import { toast } from '../ui/notice.mjs';
import { setPage } from '../ui/pages.mjs';
import { setFrame, setPlaying } from '../stage/playback.mjs';
import { refreshFrame, registerDisplayStep } from '../stage/refresh.mjs';
import { shownFrame, state } from '../core/state.mjs';
import { doUndo } from '../edit/undo.mjs';
import { doRetime } from '../clean/retime.mjs';
import { runAdjust } from '../clean/clean-panel.mjs';
import { editContacts } from '../clean/plant-edits.mjs';
import { footprintsShown } from '../clean/footprints.mjs';
import { removedPlants } from '../clean/plant-list.mjs';
import { doFixFeet, doSmooth, setRecipe } from '../clean/recipe-apply.mjs';
import { cleanState } from '../core/settings.mjs';
import { setCleanFolded, setSideTab } from '../ui/sidepanel.mjs';
import {
  exportBlender, exportBvh, exportGlbFile, exportMirrored, exportUnityFile, getUnityPackage,
} from '../export/export-panel.mjs';
import { slotBones } from '../character/character-model.mjs';

// `__mascotHook`, when a script has set one: its frame() is called at the end of every refresh
// and its clip() at the end of every take selection. Either member may be missing.
function callMascot(member) {
  globalThis.__mascotHook?.[member]?.();
}

// From the start, so that the first frames and selections are heard too.
export function installMascotHook() {
  registerDisplayStep('frameShown', () => callMascot('frame'));
  on(EVENTS.takeChanged, () => callMascot('clip'));
}

export function publishStudio({ scene, srcDisplay, orbit, camera }, restored) {
  const studio = {
    scene,
    srcDisplay,
    toast,
    get clips() { return state.clips.slice(); },
    get activeIdx() { return state.activeIdx; },
    get character() { return state.character; },
    get rig() { return state.rig; },
    get playing() { return state.playing; },
    get partnerClip() { return partnerClipName(); },
    // The floor guard's result for the shown frame, a ground curve's build progress or null, and
    // whether the footprints are still being placed.
    get lastGround() { return state.lastGround; },
    get groundBuilding() { return state.groundBuilding; },
    get footprintsPlacing() { return state.footprintsPlacing; },
    get frame() { return shownFrame(); },
    set frame(value) { setFrame(Number(value)); },
    loadClipFile,
    selectClip,
    useCharacter: useOwnCharacter,
    loadGLB,
    computeAux,
    openPath,
    // Keypoint archives are refused by name ("{name}: Takeforge opens .bvh motion files").
    loadNpzFile,
    clearNpz,
    // The Character tab: the forced T-pose switch ("no-character", true/false: whether any bone
    // was aimed, or "authored"); a slot given a bone index (-1: none) as its mapping row does
    // (false for an unknown slot or bone); Reset to auto; the SHOW switches as they stand
    // ({body, bones, source}); the bone lines as drawn ([[from], [to]] in the model's space).
    setForceTpose,
    mapSlot,
    resetMapping,
    // The selected take's joint map (Source joints): a slot given a joint by name (null: none)
    // and Reset to auto, each resolving once the take shows it (false for an unknown slot or
    // joint); the recognition switch (resolves once the selected take shows it); the take's maps
    // ({rules, auto, recognized, current, override, named, recognition}: slot → node index,
    // recognized slot → convention or "shape", named slot → joint name), or null without a take.
    setSourceJoint,
    resetSourceJoints,
    setSlotRecognition,
    get sourceJoints() { return sourceJoints(); },
    get showSwitches() { return showSwitches(); },
    get boneLines() { return tgtBoneSegments(); },
    setPage,
    setPlaying,
    refreshFrame: () => refreshFrame(),
    personOf,
    retarget: retargetCharacter,
    doFixFeet,
    doMakeLoop,
    doSmooth,
    doUndo,
    // The clean panel's edits of the selected take; each resolves once the take shows it.
    setRecipe,
    editContacts,
    doRetime,
    runAdjust,
    // Plants removed by hand, [side, a, b], of a take (the selected one by default).
    removedPlants: (clip = state.clips[state.activeIdx]) => removedPlants(clip),
    // The clean settings as they stand (floorMode, airCm, footprints, strengths, …), and whether
    // a clean edit is waiting or running.
    get cleanState() { return structuredClone(cleanState); },
    get cleanBusy() { return state.cleanBusy; },
    // The footprints on the floor: [{side, a, b, removed, x, z, opacity, wireframe}].
    get footprints() { return footprintsShown(); },
    setSideTab,
    setCleanFolded,
    // The Export tab's files, each saved as its card saves it: {fileName, mime, text, message}
    // (exportGlb and getUnityPackage: a promise of {fileName, bytes, message}; exportUnity: a
    // promise of {fileName, text, message}), or null when refused (the notice line says why).
    // exportGlb sets the skeleton-only check box first when asked.
    exportBvh,
    exportBlender,
    exportMirrored,
    exportGlb: exportGlbFile,
    exportUnity: exportUnityFile,
    getUnityPackage,
    // The character's slot-mapped bones as shown: [{slot, bone, position: [x, y, z]}] in world
    // space.
    characterBones() {
      if (!state.character) return [];
      return slotBones(state.character.model)
        .map(({ slot, bone, position }) => ({ slot, bone, position: position.toArray() }));
    },
    // Internal: settles once the last session is back and the Edit page shown, for scripts
    // that must not race the start-up.
    _restored: restored,
    // Internal: the view's camera, for tests that aim at what is drawn.
    _viewCamera: camera,
    // Internal: a copy of the orbit camera's state, for tests.
    get _camera() {
      const { target, r, theta, phi } = orbit;
      return { target: target.toArray(), r, theta, phi };
    },
  };
  Object.defineProperty(window, '__studio', { value: studio, enumerable: true });
}

// Extension points for features that plug into the spine later. Each starts as a no-op and
// is replaced by the module that implements it; callers always go through this record so
// the call order stays where the spine defines it.

// The smooth slider's value until the clean settings supply their own.
const DEFAULT_SMOOTH_STRENGTH = 30;
// The loop blend in seconds, likewise.
const DEFAULT_LOOP_BLEND = 0.35;

export const hooks = {
  // Refresh chain, in call order around the engine's frame call.
  followFaceKeys(frame) {},
  // The partner ready to be posed with this frame ({ rig, model }), or null.
  partnerToPose() { return null; },
  updateSticks() {},
  updateFloorDisplay(frame) {},
  propHolds() {},
  updateBoneLines() {},
  showPartner(frame) {},

  // Framing: world positions of what is shown, as arrays of THREE.Vector3.
  sourceJointPoints() { return []; },
  characterBonePoints() { return []; },
  partnerBonePoints() { return []; },

  // Start-up.
  loadCleanSettings() {},
  installStartFigure() {},
  loadMannequinIfPresent() {},
  startTimelineLoop() {},
  restoreSession() { return Promise.resolve(); },

  // Take list and selection.
  renderClipList() {},
  updateBulkBar(hasTakes) {},
  smoothStrength() { return DEFAULT_SMOOTH_STRENGTH; },
  recomputeRecipe(clip) {},
  redrawTimeline() {},
  updateRigHealth() {},
  // Takes loaded from one drop, as [{ name, fileName }] in drop order.
  pairDroppedClips(loaded) {},
  requestSessionSave() {},
  // Clear all: the pending save must not write the takes back after the store is emptied.
  cancelSessionSave() {},
  clearSessionDB() { return Promise.resolve(false); },

  // Characters: loading one, and what follows its installation, in call order.
  ingestCharacterFile(file) {},
  clearPoseFix() {},
  buildMappingUI() {},
  buildTgtBones() {},
  applyBodyVisibility() {},
  reattachProps() {},
  faceFollowsCharacter() {},
  redrawTargetComparison() {},
  // The selected take's rig was built or dropped: the character's retarget data follows.
  characterRigChanged() {},
  showBoneLines(on) {},

  // Edit operations and panels.
  doUndo() {},
  doSplit() {},
  doRemove() {},
  doMirrorClip() {},
  doMakeLoop() { return Promise.resolve(); },
  loopBlend() { return DEFAULT_LOOP_BLEND; },
  // A pass reported its result (the clean panel redraws; its Apply waiter completes).
  renderCleanResults() {},
  passReported(id, result) {},
  setTrimIn(frame) {},
  setTrimOut(frame) {},
  toggleFootPrintAt(clientX, clientY) {},
  deleteConfirmOpen() { return false; },
  cancelDeleteConfirm() {},
  correctionPanelOpen() { return false; },
  correctionRange() { return null; },
  closeCorrectionPanel() {},
  exportSheetOpen() { return false; },
  closeExportSheet() {},
  refreshExportInfo() {},

  // Timeline lanes of features that draw on it.
  drawContactBlocks() {},
  drawActionBlocks() {},
  selectRegion(index) {},
  // Opens a region's naming menu at the anchor; false when there is no menu to open.
  openActionMenu(index, anchor) { return false; },
};

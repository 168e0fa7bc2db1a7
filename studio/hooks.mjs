// Extension points for features that plug into the spine later. Each starts as a no-op and
// is replaced by the module that implements it; callers always go through this record so
// the call order stays where the spine defines it.

// The smooth slider's value until the clean settings supply their own.
const DEFAULT_SMOOTH_STRENGTH = 30;
// The loop blend in seconds, likewise.
const DEFAULT_LOOP_BLEND = 0.35;

export const hooks = {
  // Refresh chain, in call order.
  followFaceKeys(frame) {},
  poseSource(rig, frame, inPlace) {},
  previewCorrection(frame) {},
  updateSticks() {},
  restPose(character) {},
  ensureFootPrints() {},
  retarget(character, rig) {},
  previewsLegCorrection() { return false; },
  plantCharacter(frame) {},
  groundCharacter(frame) {},
  updateFloorDisplay(frame) {},
  propHolds() {},
  updateBoneLines() {},
  posePartner(frame) {},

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
  pairDroppedClips(names) {},
  requestSessionSave() {},
  // Clear all: a save already scheduled must not write the takes back; then the stored takes go.
  cancelSessionSave() {},
  clearSessionClips() { return Promise.resolve(); },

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

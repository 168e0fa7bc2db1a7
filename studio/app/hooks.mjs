// Commands that cannot be imported where they are called, because the module that implements
// them imports its callers. Each entry starts as a no-op and is replaced at start-up by the
// module named beside it.
export const hooks = {
  // clip-list.mjs: rebuilds the take cards. The cards select takes, open the edit page and
  // pick takes for bulk deletion, and selecting, switching to the Clips page and bulk
  // operations each redraw the cards.
  renderClipList() {},
  // clean/clean-panel.mjs: redraws the clean panel for the selected take. Edits of every kind
  // report into the panel, and the panel starts those edits.
  renderCleanResults() {},
  // clean/feet-lane.mjs: redraws the FEET lane, whose clicks edit the take the timeline shows.
  drawContactBlocks() {},
};

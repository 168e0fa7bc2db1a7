// The one studio state record, shared by every module of the page.
export const state = {
  clips: [],
  activeIdx: -1,
  rig: null,
  character: null,
  // The other person of a paired selected take: its take's name and motion (which identify
  // it), its SourceRig and, once loaded, its model; null when the selected take is not paired.
  partner: null,
  playing: false,
  speed: 1,
  frameFloat: 0,
  inPlace: false,
  stickOn: true,
  // The floor guard's result for the shown frame (null with the floor off), and how far the
  // selected take's ground curve has been built (0..1) while it is being built, else null.
  lastGround: null,
  groundBuilding: null,
  // Whether the footprints of the selected take are still being placed, over several frames.
  footprintsPlacing: false,
  // Whether a clean edit is waiting or running (edit/clean-queue.mjs).
  cleanBusy: false,
};

// The selected take's frame count and frame time ({ numFrames, frameTime }, plain numbers kept
// by the take store), but only once it has a posable skeleton: without a rig there is nothing
// to advance or label.
export function playableTake() {
  if (!state.rig) return null;
  return state.clips[state.activeIdx]?._timing ?? null;
}

export function shownFrame() {
  return Math.floor(state.frameFloat);
}

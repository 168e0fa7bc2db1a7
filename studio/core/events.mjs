// Notifications between studio modules that cannot import each other (a module of a later folder,
// or one that imports the emitter): the module that changes something emits, the modules that
// follow it listen. Listeners run at once, in the order they were added, so an emit finishes only
// when everyone has followed.

export const EVENTS = Object.freeze({
  // A take was selected (also the re-selection after its motion was replaced), at the very end
  // of the selection.
  takeChanged: 'take-changed',
  // The selected take's SourceRig was built or dropped (`state.rig`).
  rigChanged: 'rig-changed',
  // The take list, or a take in it, changed in a way the session keeps (loaded, removed,
  // split, edited, starred, paired, labelled).
  takesChanged: 'takes-changed',
  // The selected take changed (another, the same one from frame 0, or none is left): what shows
  // it on the edit page follows, before the selection's first frame is posed.
  selectionChanged: 'selection-changed',
  // What the take cards show changed (a take selected, removed or put back, bulk picking turned
  // on or off): the cards are drawn again.
  cardsChanged: 'cards-changed',
  // The selected take's recipe, results or foot mapping changed, or another take was selected:
  // the clean panel is drawn again.
  cleanResultsChanged: 'clean-results-changed',
  // The timeline was drawn again for the selected take: the lanes under it follow.
  timelineRedrawn: 'timeline-redrawn',
  // A page (setPage) or a tab of the side panel was shown, before the panels re-read their size.
  pageShown: 'page-shown',
  sideTabShown: 'side-tab-shown',
});

const known = new Set(Object.values(EVENTS));
const listeners = new Map();

// A misspelt name would otherwise be a notification nobody ever hears.
function checked(event) {
  if (!known.has(event)) throw new Error(`unknown studio event: ${event}`);
  return event;
}

export function on(event, listener) {
  const list = listeners.get(checked(event)) ?? [];
  listeners.set(event, [...list, listener]);
}

export function emit(event) {
  for (const listener of listeners.get(checked(event)) ?? []) listener();
}

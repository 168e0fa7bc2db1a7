// Whether the page runs as the desktop product: inside the host's own origin, or under a
// server that declares itself with the global flag.
const HOST_PROTOCOL = 'takeforge:';

export function isStandalone(win = globalThis) {
  return Boolean(win.__TAKEFORGE_STANDALONE__) || win.location?.protocol === HOST_PROTOCOL;
}

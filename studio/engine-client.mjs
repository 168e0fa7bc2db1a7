// The motion engine (WebAssembly), loaded once and shared.
let engine = null;

export function loadEngine() {
  engine ??= import('../takeforge/engine.mjs').then((module) => module.default());
  return engine;
}

// The motion engine (WebAssembly), loaded once and shared.
let engine = null;
let started = null;

export function loadEngine() {
  engine ??= import('../../takeforge/engine.mjs')
    .then((module) => module.default())
    .then((module) => {
      started = module;
      return module;
    });
  return engine;
}

// The engine for code that runs after a take was opened: every take came through
// loadEngine, so the engine is there by then.
export function startedEngine() {
  if (!started) throw new Error('the motion engine has not started');
  return started;
}

// The message of an error thrown by an engine call: a C++ exception arrives as a pointer.
export function engineMessage(err) {
  return typeof err === 'number' ? startedEngine().exceptionMessage(err) : String(err?.message ?? err);
}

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

// The message of an error thrown by a call into `engine`: a C++ exception arrives as a
// WebAssembly exception thrown with the engine's C++ tag, anything else as a JavaScript error.
export function errorMessage(engine, err) {
  const tag = engine?.asm?.__cpp_exception;
  if (tag && err instanceof WebAssembly.Exception && err.is(tag)) {
    return engine.exceptionMessage(err.getArg(tag, 0));
  }
  return String(err?.message ?? err);
}

// The same for the page's engine.
export function engineMessage(err) {
  return errorMessage(started, err);
}

// Giving the page its turn between pieces of long work.

// Resolves in a later task, after `ms` milliseconds.
export const nextTask = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves after the next paint.
export function afterPaint() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

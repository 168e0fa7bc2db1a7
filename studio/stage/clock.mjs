// Playback clock arithmetic. Pure functions so the edge cases can be checked without a page.

// Advances the playhead by one display refresh of dt seconds. Past the end the playhead
// restarts at 0 rather than at the remainder, so a long gap (hidden window) never lands
// mid-take. With a range [a, b] (a joint-correction preview) it loops inside the range.
export function stepPlayhead({ frameFloat, dt, frameTime, speed, numFrames, range = null }) {
  const next = frameFloat + dt * (1 / frameTime) * speed;
  if (range) {
    const [a, b] = range;
    return next >= b || next < a ? a : next;
  }
  return next >= numFrames ? 0 : next;
}

// The frame reached by stepping the shown frame by delta, kept inside the take.
export function stepFrame(frame, delta, numFrames) {
  return Math.min(Math.max(frame + delta, 0), numFrames - 1);
}

// Fixed decimals with halves rounded up, the rounding every printed number uses.
export function fixed(value, decimals) {
  const scale = 10 ** decimals;
  return (Math.floor(value * scale + 0.5) / scale).toFixed(decimals);
}

export const TIME_LABEL_EMPTY = '— / —';

export function timeLabel(frame, frameTime, numFrames) {
  return `f ${frame} · ${fixed(frame * frameTime, 2)}s / ${fixed(numFrames * frameTime, 2)}s`;
}

// The texts that describe a take on its card, in the rail's info line and in the clip chip.
import { fixed } from '../stage/clock.mjs';

export function takeSeconds(data) {
  return data.numFrames * data.frameTime;
}

const loopMark = (clip) => (clip.isLoop ? ' · loop' : '');

export function cardStats(clip) {
  return `${fixed(takeSeconds(clip.data), 1)}s · ${clip.data.numFrames}f${loopMark(clip)}`;
}

// `mapped` is the number of joint slots the take's skeleton fills.
export function infoDetails(data, mapped) {
  const fps = fixed(1 / data.frameTime, 0);
  const secs = fixed(takeSeconds(data), 2);
  const joints = data.jointNames.length;
  return `${data.numFrames} frames @ ${fps} fps · ${secs}s · ${joints} joints (${mapped} mapped)`;
}

// Follows the take's name in the chip.
export function chipDetails(clip) {
  return ` · ${fixed(takeSeconds(clip.data), 1)}s${loopMark(clip)}`;
}

// The transport row: Play/Pause, the speed selector, the time label and the hidden timeline
// value, and the playhead moves they trigger; and the playhead over the timeline zone, which the
// display loop keeps in step with the display.
import { stepFrame, timeLabel, TIME_LABEL_EMPTY } from './clock.mjs';
import { refreshFrame } from './refresh.mjs';
import { playableTake, shownFrame, state } from '../core/state.mjs';

export function setPlaying(on) {
  state.playing = Boolean(on);
  document.getElementById('play-btn').textContent = state.playing ? 'Pause' : 'Play';
}

export function setTimelineValue(frame) {
  document.getElementById('timeline').value = String(frame);
}

export function setTimelineRange(numFrames) {
  const timeline = document.getElementById('timeline');
  timeline.max = String(Math.max(numFrames - 1, 0));
  timeline.value = '0';
}

export function updateTimeLabel() {
  const take = playableTake();
  const text = take ? timeLabel(shownFrame(), take.frameTime, take.numFrames) : TIME_LABEL_EMPTY;
  const label = document.getElementById('time-label');
  // Runs every display refresh: touch the DOM only when the text changes.
  if (label.textContent !== text) label.textContent = text;
}

// The playhead's placement as last set, so that it is touched only when it moves.
let placed = null;

// A step of the display loop: the playhead follows the display, playing or not.
export function placePlayhead() {
  const take = state.clips[state.activeIdx]?._timing;
  let place = '';
  if (take) {
    const span = Math.max(1, take.numFrames - 1);
    const width = document.getElementById('tl-zone').clientWidth;
    place = `translateX(${(Math.min(state.frameFloat, take.numFrames - 1) / span) * width}px)`;
  }
  if (place === placed) return;
  placed = place;
  const head = document.getElementById('tl-playhead');
  head.hidden = !take;
  head.style.transform = place;
}

// Puts the playhead on a frame and shows it.
export function setFrame(frame) {
  state.frameFloat = frame;
  setTimelineValue(shownFrame());
  refreshFrame();
}

// Arrow-key stepping: pauses, then moves the shown frame within the take.
export function stepBy(delta) {
  setPlaying(false);
  const take = playableTake();
  if (!take) return;
  setFrame(stepFrame(shownFrame(), delta, take.numFrames));
}

export function wireTransport() {
  document.getElementById('play-btn').addEventListener('click', () => setPlaying(!state.playing));
  const speed = document.getElementById('speed');
  speed.addEventListener('change', () => { state.speed = Number(speed.value); });
  const timeline = document.getElementById('timeline');
  timeline.addEventListener('input', () => {
    setPlaying(false);
    state.frameFloat = Number(timeline.value);
    refreshFrame();
  });
}

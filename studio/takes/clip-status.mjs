// What the page says about the selected take outside the list: the rail's info text and the
// clip chip with its loop badge.
import { chipDetails, infoDetails } from './clip-text.mjs';
import { state } from '../core/state.mjs';

const EMPTY_INFO = 'Drop a .bvh anywhere to start.';

const byId = (id) => document.getElementById(id);
const bold = (text) => Object.assign(document.createElement('strong'), { textContent: text });

// `mapped` is the number of joint slots the take's skeleton fills.
export function showClipInfo(clip, mapped) {
  byId('rail-info').replaceChildren(
    bold(clip.name),
    document.createElement('br'),
    infoDetails(clip.data, mapped),
  );
}

export function clearClipInfo() {
  byId('rail-info').textContent = EMPTY_INFO;
}

export function updateClipChip() {
  const clip = state.clips[state.activeIdx];
  const chip = byId('clip-chip');
  if (clip) chip.replaceChildren(bold(clip.name), chipDetails(clip));
  else chip.replaceChildren();
  byId('loop-badge').hidden = !clip?.isLoop;
}

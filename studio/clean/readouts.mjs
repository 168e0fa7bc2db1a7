// Texts of the clean panel computed from plain values. Nothing here touches the page, so node
// tests it directly.
import { fixed } from '../stage/clock.mjs';

// Movements below half a millimetre are not worth a line.
const SHOWN_ABOVE_M = 0.0005;

// The floor read-out for the floor guard's last result (null with the floor off).
export function floorReadout(ground) {
  if (!ground) return '';
  if (ground.lift > SHOWN_ABOVE_M) return `Lifted ${fixed(ground.lift * 100, 1)} cm`;
  if (ground.pull > SHOWN_ABOVE_M) return `Grounded ${fixed(ground.pull * 100, 1)} cm`;
  return '';
}

export const percentLabel = (value) => `${value}%`;
export const secondsLabel = (value) => `${fixed(value, 2)} s`;
export const centimetresLabel = (value) => `${value} cm`;

const SIDE_WORDS = { L: 'left', R: 'right' };

// What the skeleton lacks for its footwork, from the rig's foot mapping ({L: {ankle, toe}, R});
// empty when it lacks nothing or there is no skeleton.
export function footNotice(mapping) {
  if (!mapping) return '';
  const sides = ['L', 'R'];
  const noAnkle = sides.filter((side) => !mapping[side].ankle);
  if (noAnkle.length) {
    return `Missing ${noAnkle.map((side) => SIDE_WORDS[side]).join(' and ')} ankle mapping. `
      + 'Import a BVH with ankle and toe joints to review that footwork.';
  }
  const noToe = sides.filter((side) => !mapping[side].toe);
  if (!noToe.length) return '';
  const who = noToe.length === 2 ? 'Both feet lack' : `The ${SIDE_WORDS[noToe[0]]} foot lacks`;
  return `${who} a mapped toe direction. Foot pitch depends on the ankle rotation. `
    + 'Scrub the clip and click any incorrect plant block on the timeline to remove it.';
}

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

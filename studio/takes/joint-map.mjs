// A take's joint map: which of its joints fills each slot. A take may carry a map set by hand
// (`jointMap`, slot name → node index), which belongs to the take: it is saved with the session,
// copied into undo snapshots and onto split halves. Without one, the take uses the automatic map
// (the naming rules, then the engine's recognition step), or the naming rules alone while the
// recognition setting is off. The take store gives every engine handle of a take this map when
// the take gets the handle, so rigs, recipes, contacts, footprints and exports all follow it.
import { slotRecognition } from '../core/settings.mjs';
import { handleFieldNames, registerClipFields } from './clip-fields.mjs';

const copyMap = (map) => (map ? { ...map } : null);

registerClipFields({
  jointMap: { fresh: (init) => copyMap(init.jointMap), undo: copyMap, stored: { read: copyMap } },
});

// The map to set on `take`, a handle of a take whose hand-set map is `override` (or null): null
// stands for the automatic map.
export function effectiveMap(override, take) {
  if (override) return override;
  return slotRecognition ? null : take.slotMaps().rules;
}

// Gives each of the take's handles its effective map.
export function applyJointMap(clip) {
  for (const name of handleFieldNames()) {
    const take = clip[name];
    if (take) take.setJointMap(effectiveMap(clip.jointMap, take));
  }
}

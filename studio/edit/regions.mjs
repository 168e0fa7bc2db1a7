// Regions of a take (named stretches of frames): their field of the Clip record (`actions`), new
// records, copies, and cutting them to a frame range when the take is cropped, split or looped.
import { registerClipFields } from '../takes/clip-fields.mjs';

// "r", the time in base 36 and four random base-36 characters.
export function regUid() {
  const random = Math.floor(Math.random() * 36 ** 4).toString(36).padStart(4, '0');
  return `r${Date.now().toString(36)}${random}`;
}

// A region marked by hand, not yet named.
export function newRegion(f0, f1) {
  return {
    id: regUid(),
    origin: 'human',
    f0,
    f1,
    label: 'Region',
    note: '',
    validated: true,
    verdict: 'yes',
    hand: null,
  };
}

// A new list of field-by-field copies; none stays none.
export function cloneLabels(regions) {
  return regions ? regions.map((r) => ({ ...r })) : null;
}

// A split half keeps the regions cut to it; undo snapshots and Undo copy them field by field.
registerClipFields({
  actions: {
    fresh: () => null,
    cut: (init) => init.actions,
    undo: cloneLabels,
    stored: { read: (regions) => regions ?? null },
  },
});

const hasFrames = (r) => Number.isFinite(r.f0) && Number.isFinite(r.f1);

// The regions overlapping a..b, cut to it and shifted to start at 0; none stays none.
export function labelsWithin(regions, a, b) {
  if (!regions) return null;
  return regions
    .filter((r) => hasFrames(r) && r.f0 <= b && r.f1 >= a)
    .map((r) => ({ ...r, f0: Math.max(r.f0, a) - a, f1: Math.min(r.f1, b) - a }));
}

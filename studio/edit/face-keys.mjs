// A take's face keys: their field of the Clip record, and cutting them to a frame range.
import { startedEngine } from '../core/engine-client.mjs';
import { registerClipFields } from '../takes/clip-fields.mjs';

// Key lists are replaced, never changed in place, so undo snapshots hold them by reference.
registerClipFields({
  faceKeys: {
    fresh: (init) => init.faceKeys ?? [],
    undo: (keys) => keys ?? [],
    stored: { write: (keys) => keys ?? [], read: (keys) => (Array.isArray(keys) ? keys : []) },
  },
});

export function faceKeysWithin(keys, first, last) {
  return keys.length ? startedEngine().faceKeysWithin(keys, first, last) : [];
}

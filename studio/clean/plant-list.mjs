// A take's plant edits as plain lists: {L: [{a, b, on}], R: [...]}, applied in list order, so a
// later edit wins on shared frames. Nothing here touches the page, so node tests it directly.

// The edit lists after a click on a..b of `side`: an edit of the same frames the other way is
// taken back (a removed plant restored, an added one taken away), else the edit is added once.
export function editedPlants(edits, side, a, b, on) {
  const list = edits?.[side] ?? [];
  const same = list.findIndex((edit) => edit.a === a && edit.b === b);
  let next = list;
  if (same < 0) next = [...list, { a, b, on }];
  else if (list[same].on !== on) next = list.filter((_, i) => i !== same);
  return { L: [], R: [], ...edits, [side]: next };
}

// [side, a, b] of every edit that removes plants, left edits first, each side in list order.
export function removedPlants(clip) {
  const edits = clip?.contactEdits;
  if (!edits) return [];
  return ['L', 'R'].flatMap((side) => edits[side].filter((e) => !e.on).map((e) => [side, e.a, e.b]));
}

// Plant edits are kept in the frame numbers of the take as shown. A loop starts the take later
// (its crop's first frame, then the frames the blend drops): the edits moved `by` frames
// earlier, those ending before frame 0 left out and those starting before it cut there. A
// negative `by` gives them back in the frames of the take before the loop.
export function shiftedPlants(edits, by) {
  if (!edits || !by) return edits;
  const shift = (list) => list
    .map(({ a, b, on }) => ({ a: Math.max(0, a - by), b: b - by, on }))
    .filter(({ b }) => b >= 0);
  return { L: shift(edits.L), R: shift(edits.R) };
}

// How many frames later than its recipe base the take as shown starts: the sum over its loops.
export function loopShift(post) {
  return (post ?? [])
    .filter(({ op }) => op === 'makeLoop')
    .reduce((sum, { crop, dropped }) => sum + (crop?.[0] ?? 0) + (dropped ?? 0), 0);
}

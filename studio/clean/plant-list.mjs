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

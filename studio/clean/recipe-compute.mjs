// One recipe computation, as the worker runs it and as the page runs it inline: the base take's
// text in, the computed take's text, contacts and reports out. Both sides call this one function
// on their own engine, so their answers are the same.
//
// request: { fileName, text: the base take's text or its UTF-8 bytes (opened and accepted as a
//            loaded file is; a Blob of them until `withTextRead`), jointMap: the joint map to set
//            on it ({slot: node index}, or null for the automatic one), recipe: {fixFeet,
//            smooth, smoothStrength}, post: [...], edits: {L: [{a, b, on}], R: [...]} }
// answer:  { bytes, contacts: {L: [[a, b]], R: [...]} | null, reports: {fixFeet, smooth} }, with
//          bytes the computed take's text as UTF-8 (the engine reads them without a second copy),
//          or null when the computed take is the base as it was (nothing to send back and open);
//          or { error } when the base text no longer opens.
export function answerRecipe(engine, { fileName, text, jointMap, recipe, post, edits }) {
  const { take: base, refusal } = engine.openBVH(fileName, text);
  if (!base) return { error: refusal };
  let computed = null;
  try {
    base.setJointMap(jointMap ?? null);
    computed = engine.computeRecipe(base, recipe, post, edits);
    const computedText = computed.take.text();
    return {
      bytes: computedText === base.text() ? null : new TextEncoder().encode(computedText),
      contacts: computed.contacts,
      reports: computed.reports,
    };
  } finally {
    computed?.take.delete();
    base.delete();
  }
}

// The request with a text given as a Blob read into its bytes. Whoever computes reads it: a long
// take's text is read on the worker's thread, where reading tens of megabytes holds up no paint.
export async function withTextRead(request) {
  if (!(request.text instanceof Blob)) return request;
  return { ...request, text: new Uint8Array(await request.text.arrayBuffer()) };
}

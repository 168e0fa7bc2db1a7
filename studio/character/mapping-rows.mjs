// The rows of a slot mapping (the character's Bone mapping, the take's Source joints): one row a
// slot, its name (with a note when one is given) beside a list of "(none)" and the choices.
export const NONE = -1;

// choices: [{value, label}]; chosen: the chosen value or undefined for none.
function mappingRow(slot, choices, chosen, note) {
  const row = document.createElement('label');
  row.className = 'mapping-row';
  const name = document.createElement('span');
  name.textContent = slot;
  if (note) {
    const why = document.createElement('small');
    why.className = 'mapping-why';
    why.textContent = note;
    name.append(' ', why);
    row.title = `${slot}: ${note}`;
  }
  const select = document.createElement('select');
  select.dataset.slot = slot;
  select.add(new Option('(none)', String(NONE)));
  for (const { value, label } of choices) select.add(new Option(label, String(value)));
  select.value = String(chosen ?? NONE);
  row.append(name, select);
  return row;
}

// Fills `container` with a row for each of `slots`; `chosen` and `notes` map slot names to the
// chosen value and to a note (either may leave a slot out).
export function fillMappingRows(container, slots, choices, chosen, notes = {}) {
  container.replaceChildren(...slots.map((slot) => mappingRow(slot, choices, chosen[slot], notes[slot])));
}

// Shows `value` as the slot's choice, where its row is drawn.
export function showMappingChoice(container, slot, value) {
  const select = container.querySelector(`select[data-slot="${slot}"]`);
  if (select) select.value = String(value ?? NONE);
}

// Calls handler(slot, value) for each choice the user makes in the container's rows.
export function onMappingChoice(container, handler) {
  container.addEventListener('change', (event) => {
    const { slot } = event.target.dataset;
    if (slot) handler(slot, Number(event.target.value));
  });
}

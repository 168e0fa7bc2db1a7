// The confirmation box of destructive bulk operations: modal over a dimming layer, one pending
// action at a time. The typed form asks for DELETE before its button works.
const CONFIRM_WORD = 'DELETE';
// The field takes the focus once the box is painted.
const FOCUS_DELAY_MS = 30;

const byId = (id) => document.getElementById(id);

let pending = null;

export function confirmBoxOpen() {
  return !byId('confirm-scrim').hidden;
}

// Closing forgets the action.
export function closeConfirmBox() {
  pending = null;
  byId('confirm-scrim').hidden = true;
}

export function bulkConfirmModal({ title, message, confirmLabel, typed = false }, action) {
  pending = action;
  byId('confirm-title').textContent = title;
  byId('confirm-message').textContent = message;
  const ok = byId('confirm-ok');
  ok.textContent = confirmLabel;
  ok.disabled = typed;
  const field = byId('confirm-field');
  field.value = '';
  byId('confirm-typed').hidden = !typed;
  byId('confirm-scrim').hidden = false;
  // Without the typed word, Cancel holds the focus so that a stray Enter deletes nothing.
  setTimeout(() => (typed ? field : byId('confirm-cancel')).focus(), FOCUS_DELAY_MS);
}

function confirm() {
  const action = pending;
  closeConfirmBox();
  action?.();
}

export function wireConfirmBox() {
  const ok = byId('confirm-ok');
  const field = byId('confirm-field');
  byId('confirm-cancel').addEventListener('click', closeConfirmBox);
  ok.addEventListener('click', confirm);
  field.addEventListener('input', () => {
    ok.disabled = field.value.trim().toUpperCase() !== CONFIRM_WORD;
  });
  field.addEventListener('keydown', (e) => {
    if (e.key === 'Enter' && !ok.disabled) ok.click();
  });
}

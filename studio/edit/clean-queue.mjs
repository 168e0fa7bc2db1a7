// The clean edits (the clean panel's, and the joint map's that recompute a recipe) run one after
// another: each starts once the one before it has finished, a moment after it was asked for, so
// that the clean panel's busy state (its cards dimmed and closed to clicks) is painted before any
// work. A change made while another runs waits its turn; the panel stays busy until the last has
// finished. Undo waits here too, behind the edits asked for before it.
import { engineMessage } from '../core/engine-client.mjs';
import { state } from '../core/state.mjs';
import { nextTask } from '../core/yielding.mjs';
import { toast } from '../ui/notice.mjs';

// Long enough for the page to paint the busy state first.
const PAINT_DELAY_MS = 30;

let last = Promise.resolve();
let waiting = 0;

// Also kept in the state record, where the frame call's budget reads it.
function markBusy(busy) {
  state.cleanBusy = busy;
  document.getElementById('clean-pane').classList.toggle('busy', busy);
}

// Runs `work` (which may return a promise) after the edits asked for before it. Resolves when it
// has finished; an edit that throws shows the engine's message and does not stop the next.
export function queueCleanEdit(work) {
  waiting += 1;
  markBusy(true);
  const run = last
    .then(() => nextTask(PAINT_DELAY_MS))
    .then(work)
    .catch((err) => {
      console.error(err);
      toast(engineMessage(err));
    })
    .finally(() => {
      waiting -= 1;
      if (waiting === 0) markBusy(false);
    });
  last = run;
  return run;
}

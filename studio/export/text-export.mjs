// Saving a text file the engine built for an export: its download and its message, or the
// engine's refusal on the notice line.
import { engineMessage, startedEngine } from '../core/engine-client.mjs';
import { toast } from '../ui/notice.mjs';
import { download } from './download.mjs';

// `run(engine)` answers {fileName, mime, text, message} or throws the refusal. Returns the file
// record, or null when nothing was saved.
export function saveTextExport(run) {
  let file;
  try {
    file = run(startedEngine());
  } catch (err) {
    toast(engineMessage(err));
    return null;
  }
  if (!download(file.text, file.fileName, file.mime)) return null;
  toast(file.message);
  return file;
}

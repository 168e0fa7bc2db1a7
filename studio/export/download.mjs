// Files leave the studio as downloads of the web view. A take's name comes from its file's name
// and may hold any character; a control character in a download name makes the web view drop
// the download without a word, so names are made safe before they reach it.
import { toast } from '../ui/notice.mjs';

// The web view reads the file after the click has returned; the URL is let go well after.
const REVOKE_AFTER_MS = 60_000;

// Each control character becomes "_"; an empty name becomes "download".
export function safeDownloadName(name) {
  // eslint-disable-next-line no-control-regex -- the control characters are what is replaced
  return String(name).replace(/[\u0000-\u001f\u007f-\u009f]/g, '_') || 'download';
}

function failed(name, reason) {
  toast(`Could not save ${safeDownloadName(name)}: ${reason}`);
}

// Hands text or bytes to the web view as a download under fileName (made safe). True when the
// download has started; otherwise the notice line says why.
export function download(data, fileName, mime = 'text/plain') {
  const name = safeDownloadName(fileName);
  try {
    const url = URL.createObjectURL(new Blob([data], { type: mime }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
    return true;
  } catch (error) {
    failed(name, error?.message ?? String(error));
    return false;
  }
}

// The desktop host calls this when it cannot save a download (the folder cannot be written,
// the disk is full): the page says so instead of staying silent.
export function installDownloadNotices() {
  globalThis.__takeforgeDownloadFailed = failed;
}

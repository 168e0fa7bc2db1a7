// The notice line at the top of the viewport: one message at a time, the newest replacing
// the shown one and restarting its time.
const NOTICE_MS = 3200;

let hideTimer = 0;

export function toast(text) {
  const el = document.getElementById('notice');
  el.textContent = String(text);
  el.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => { el.hidden = true; }, NOTICE_MS);
}

// The notice line at the top of the viewport: one message at a time, the newest replacing
// the shown one and restarting its time.
const NOTICE_MS = 3200;

let hideTimer = 0;

function show(text) {
  const el = document.getElementById('notice');
  el.textContent = String(text);
  el.hidden = false;
  clearTimeout(hideTimer);
  return el;
}

export function toast(text) {
  const el = show(text);
  hideTimer = setTimeout(() => { el.hidden = true; }, NOTICE_MS);
}

// Shows `text` for as long as some work runs: it stays until replaced, or until the returned
// function is called, after which it goes like any notice.
export function holdNotice(text) {
  const el = show(text);
  const shown = el.firstChild;
  return () => {
    if (el.firstChild !== shown) return;
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => { el.hidden = true; }, NOTICE_MS);
  };
}

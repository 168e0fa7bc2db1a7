// Drop-down menus: one open at a time, placed under their button, closed by a click on the
// transparent scrim behind them.

const EDGE = 8;
const RIGHT_EDGE = 12;
const GAP = 4;
// On narrow windows the style sheet places menus itself.
const NARROW = 760;

// Where a menu of the given size opens for a button (a DOMRect-like record) in a window of
// the given size; null when the window is narrow and the menu keeps its own placement.
export function placeMenu(button, menu, view) {
  if (view.width <= NARROW) return null;
  const below = button.bottom + GAP;
  const top = below + menu.height <= view.height - EDGE
    ? below
    : Math.max(EDGE, button.top - GAP - menu.height);
  const left = Math.min(button.left, view.width - RIGHT_EDGE - menu.width);
  return { left, top };
}

let open = null;

export function isMenuOpen() {
  return open !== null;
}

export function closeMenus() {
  if (!open) return;
  open.menu.hidden = true;
  open.button.setAttribute('aria-expanded', 'false');
  document.getElementById('menu-scrim').hidden = true;
  open = null;
}

function openMenu(button, menu) {
  closeMenus();
  document.getElementById('menu-scrim').hidden = false;
  menu.hidden = false;
  button.setAttribute('aria-expanded', 'true');
  const spot = placeMenu(
    button.getBoundingClientRect(),
    { width: menu.offsetWidth, height: menu.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight },
  );
  menu.style.left = spot ? `${spot.left}px` : '';
  menu.style.top = spot ? `${spot.top}px` : '';
  open = { button, menu };
}

// The scrim covers the page while a menu is open, so a click on any button (its own
// included) first closes the open menu.
export function wireMenus(pairs) {
  document.getElementById('menu-scrim').addEventListener('click', closeMenus);
  for (const [button, menu] of pairs) button.addEventListener('click', () => openMenu(button, menu));
}

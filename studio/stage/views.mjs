// The Scene menu's camera views. Front and Side jump to fixed angles around the current
// target; Orbit is the free camera that any drag returns to.
import { closeMenus } from '../ui/menus.mjs';

const VIEWS = {
  front: { r: 3.8, theta: 0, phi: Math.PI / 2.05 },
  side: { r: 3.8, theta: Math.PI / 2, phi: Math.PI / 2.05 },
  orbit: {},
};

export function hudCam(view) {
  for (const button of document.querySelectorAll('[data-view]')) {
    button.setAttribute('aria-pressed', String(button.dataset.view === view));
  }
}

export function wireViews(orbit) {
  for (const button of document.querySelectorAll('[data-view]')) {
    button.addEventListener('click', () => {
      Object.assign(orbit, VIEWS[button.dataset.view]);
      hudCam(button.dataset.view);
      closeMenus();
    });
  }
  hudCam('orbit');
}

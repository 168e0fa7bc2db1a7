// The two pages, "library" (the Clips page) and "edit", shown through an attribute on the
// root element so the style sheet decides what each page shows.
import { EVENTS, emit } from '../core/events.mjs';

const LIBRARY_NAMES = new Set(['library', 'pipeline']);

// Every name that is not the Clips page means the edit page.
export function resolvePage(name) {
  return LIBRARY_NAMES.has(name) ? 'library' : 'edit';
}

export function currentPage() {
  return document.documentElement.dataset.page;
}

export function setPage(name) {
  const page = resolvePage(name);
  document.documentElement.dataset.page = page;
  for (const tab of document.querySelectorAll('[data-page-tab]')) {
    tab.setAttribute('aria-selected', String(tab.dataset.pageTab === page));
  }
  emit(EVENTS.pageShown);
  // Panels that measure themselves (timeline, viewport) re-read their size.
  window.dispatchEvent(new Event('resize'));
}

export function wirePageTabs() {
  for (const tab of document.querySelectorAll('[data-page-tab]')) {
    tab.addEventListener('click', () => setPage(tab.dataset.pageTab));
  }
}

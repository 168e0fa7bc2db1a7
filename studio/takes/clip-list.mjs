// The take list: a card per take in the rail of the edit page and in the Clips page's grid,
// drawn again whenever what they show changes and when the Clips page opens.
import { bulk, toggleBulkPick, updateBulkBar } from './bulk-pick.mjs';
import { registerClipFields } from './clip-fields.mjs';
import { cardStats } from './clip-text.mjs';
import { selectClip } from './clips.mjs';
import { EVENTS, emit, on } from '../core/events.mjs';
import { currentPage, setPage } from '../ui/pages.mjs';
import { state } from '../core/state.mjs';
import { drawPoseThumb } from './thumbnail.mjs';

const byId = (id) => document.getElementById(id);

// The card's star; the first half of a split keeps the split take's.
registerClipFields({
  star: { fresh: () => false, cut: (init) => init.star, stored: { read: Boolean } },
});

function renderClipList() {
  const lists = [[byId('rail-list'), false], [byId('library-grid'), true]];
  for (const [list] of lists) list.replaceChildren();
  state.clips.forEach((clip, index) => {
    for (const [list, selectable] of lists) {
      const card = takeCard(clip, index, { selectable });
      list.append(card);
      // Once placed, so that the canvas has its shown size.
      drawPoseThumb(card.querySelector('canvas'), clip, Math.floor(clip.data.numFrames / 3));
    }
  });
  keepSelectedInSight(byId('rail-list'));
  const n = state.clips.length;
  byId('library-empty').hidden = n > 0;
  byId('library-count').textContent = n === 0 ? '' : `${n} ${n === 1 ? 'take' : 'takes'}`;
  updateBulkBar(n > 0);
}

// Scrolls the list (only the list: the page itself never scrolls) so that the selected take's
// card is in sight in a short rail.
function keepSelectedInSight(list) {
  const card = list.querySelector('.take-card.selected');
  if (!card) return;
  const box = card.getBoundingClientRect();
  const view = list.getBoundingClientRect();
  if (box.top < view.top) list.scrollTop += box.top - view.top;
  else if (box.bottom > view.bottom) list.scrollTop += Math.min(box.bottom - view.bottom, box.top - view.top);
}

function textLine(className, text) {
  return Object.assign(document.createElement('div'), { className, textContent: text });
}

// In the Clips grid (`selectable`) while bulk selection is on, a card picks its take for
// deletion instead of opening it.
export function takeCard(clip, index, { selectable = false } = {}) {
  const card = document.createElement('div');
  card.className = 'take-card';
  card.tabIndex = 0;
  card.setAttribute('role', 'button');
  const selected = index === state.activeIdx;
  card.classList.toggle('selected', selected);
  card.setAttribute('aria-current', String(selected));

  const star = Object.assign(document.createElement('button'), {
    type: 'button',
    className: 'take-star',
    textContent: '★',
    title: 'Star this take',
  });
  star.setAttribute('aria-pressed', String(clip.star));
  star.addEventListener('click', (e) => {
    // Starring marks the take; it does not select it.
    e.stopPropagation();
    clip.star = !clip.star;
    emit(EVENTS.takesChanged);
    renderClipList();
  });

  card.append(
    Object.assign(document.createElement('canvas'), { className: 'take-thumb' }),
    textLine('take-name', clip.name),
    textLine('take-stats', cardStats(clip)),
    star,
  );
  let open = () => {
    selectClip(index);
    setPage('edit');
  };
  if (selectable && bulk.mode) {
    const box = Object.assign(document.createElement('input'), {
      type: 'checkbox',
      className: 'take-pick',
      checked: bulk.picked.has(clip),
      title: 'Pick this take',
    });
    card.classList.toggle('picked', box.checked);
    card.prepend(box);
    // A click on the box reaches the card too: the card's handler decides what the box shows.
    open = () => {
      box.checked = toggleBulkPick(clip);
      card.classList.toggle('picked', box.checked);
    };
  }
  card.addEventListener('click', open);
  card.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') open();
  });
  return card;
}

export function installClipList() {
  on(EVENTS.cardsChanged, renderClipList);
  on(EVENTS.pageShown, () => {
    if (currentPage() === 'library') renderClipList();
  });
}

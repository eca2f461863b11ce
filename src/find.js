// Find, for both pages: the overlay with its query, the list of matches of the last search and
// the walk through them. What is searched is the page's: it hands over a target once, with
//   collect(query)   the matches of the query, as a list with `length` and `at(index)`;
//   select(match)    marks the match as the current one;
//   reveal(match)    brings it into view;
//   unmark()         takes the mark away again;
//   selectedText()   the page's selected text, which a newly opened overlay takes as its query;
//   markTakesCaret   true when the mark is the page's own selection, which takes the caret out of
//                    the query input: the caret is then given back before a key edits the query.

import { countText, isBlankQuery, nextIndex, previousIndex } from './shared.js';

let target = null;
let findOverlay = null;
let findInput = null;
let findCount = null;
let findVisible = false;
let findResults = [];
let currentFindIndex = -1;
let lastSearchQuery = '';
let findMarkShown = false;
let queryCaret = { start: 0, end: 0 };

export function useFindTarget(pageTarget) {
  target = pageTarget;
}

// The overlay both pages show: the query input, the count and the previous, next and close
// buttons. Enter runs `onNext`, Shift+Enter `onPrevious`, Escape `onClose`; any other key of the
// input goes to `onOtherKey`.
function buildFindOverlay({ onPrevious, onNext, onClose, onOtherKey }) {
  const overlay = document.createElement('div');
  overlay.className = 'find-overlay';

  const input = document.createElement('input');
  input.type = 'text';
  input.id = 'find-input';
  input.className = 'find-input';
  input.placeholder = 'Find...';

  const count = document.createElement('span');
  count.className = 'find-count';
  count.id = 'find-count';

  const button = (id, title, glyph, action) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'find-btn';
    b.id = id;
    b.title = title;
    b.textContent = glyph;
    b.addEventListener('click', () => action());
    return b;
  };

  overlay.append(
    input, count,
    button('find-prev', 'Previous', '\u2191', onPrevious),
    button('find-next', 'Next', '\u2193', onNext),
    button('find-close', 'Close', '\u2715', onClose),
  );
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (event.shiftKey) onPrevious(); else onNext();
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else {
      onOtherKey(event);
    }
  });
  document.body.appendChild(overlay);
  return { overlay, input, count };
}

function ensureFindOverlay() {
  if (findOverlay) return;
  ({ overlay: findOverlay, input: findInput, count: findCount } = buildFindOverlay({
    onPrevious: () => {
      keepQueryCaret();
      findPrevious();
    },
    onNext: () => {
      keepQueryCaret();
      findNext();
    },
    onClose: () => closeFindOverlay(),
    onOtherKey: (event) => {
      if (findMarkShown && !event.ctrlKey && !event.metaKey && !event.altKey &&
          !['Shift', 'Control', 'Meta', 'Alt', 'CapsLock'].includes(event.key)) {
        // The mark took the caret out of the input; give it back before the key edits the query.
        findMarkShown = false;
        findInput.setSelectionRange(queryCaret.start, queryCaret.end);
      }
    },
  }));
}

// Before the first match is marked, the caret in the query is kept to give back later.
function keepQueryCaret() {
  if (!findMarkShown) queryCaret = { start: findInput.selectionStart ?? 0, end: findInput.selectionEnd ?? 0 };
}

export function toggleFindOverlay() {
  if (findVisible) closeFindOverlay();
  else openFindOverlay();
}

export function openFindOverlay() {
  ensureFindOverlay();
  findOverlay.classList.add('show');
  findVisible = true;
  const selected = target.selectedText();
  if (selected) findInput.value = selected;
  findInput.focus();
  findInput.select();
  findMarkShown = false;
  queryCaret = { start: 0, end: findInput.value.length };
}

function closeFindOverlay() {
  if (!findOverlay) return;
  findOverlay.classList.remove('show');
  findVisible = false;
  clearFindResults();
}

function clearFindResults() {
  findResults = [];
  currentFindIndex = -1;
  findMarkShown = false;
  target.unmark();
  updateFindCount();
}

function performFind(query) {
  if (isBlankQuery(query)) {
    clearFindResults();
    return;
  }
  lastSearchQuery = query;
  findResults = [];
  currentFindIndex = -1;
  target.unmark();
  findResults = target.collect(query);
  if (findResults.length > 0) {
    currentFindIndex = 0;
    highlightCurrentFind();
  }
  updateFindCount();
}

// The searched text was replaced while a search is shown: search it again, keeping the place in
// the list, and leave the view where it is.
export function refreshActiveSearch() {
  if (!findVisible || findResults.length === 0) return;
  findResults = target.collect(lastSearchQuery);
  if (findResults.length === 0) {
    clearFindResults();
    return;
  }
  currentFindIndex = Math.min(Math.max(currentFindIndex, 0), findResults.length - 1);
  selectMatch(findResults.at(currentFindIndex));
  updateFindCount();
}

function findNext() {
  stepThroughMatches(nextIndex);
}

function findPrevious() {
  stepThroughMatches(previousIndex);
}

// A query other than the last one, or no matches yet, searches anew and selects the first match;
// otherwise `step` moves from the current match to another.
function stepThroughMatches(step) {
  if (!findInput) return;
  if (findInput.value !== lastSearchQuery || findResults.length === 0) {
    performFind(findInput.value);
    return;
  }
  currentFindIndex = step(currentFindIndex, findResults.length);
  highlightCurrentFind();
}

function selectMatch(match) {
  if (target.markTakesCaret) findMarkShown = true;
  target.select(match);
}

function highlightCurrentFind() {
  if (currentFindIndex < 0 || currentFindIndex >= findResults.length) return;
  const match = findResults.at(currentFindIndex);
  selectMatch(match);
  target.reveal(match);
  updateFindCount();
}

function updateFindCount() {
  if (!findCount) return;
  findCount.textContent = countText(currentFindIndex, findResults.length);
}

// What the viewer and the editor page share: the find overlay with its search and its walk
// through the matches, and the pieces of linked scrolling. Both pages import it as a module;
// the pages ship as they are, without a build step.

// ---- Find ----

// The overlay both pages show: the query input, the count and the previous, next and close
// buttons. Enter runs `onNext`, Shift+Enter `onPrevious`, Escape `onClose`; any other key of the
// input goes to `onOtherKey` when given.
export function buildFindOverlay({ onPrevious, onNext, onClose, onOtherKey }) {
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
    } else if (onOtherKey) {
      onOtherKey(event);
    }
  });
  document.body.appendChild(overlay);
  return { overlay, input, count };
}

export function isBlankQuery(query) {
  return !query || query.trim() === '';
}

// Lower-cases a text and maps every unit of the result back to the span of source text it came
// from, so hits found in lower-case text select whole characters of the text itself even where
// a character's lower-case form has another length.
function foldCase(text) {
  const folded = text.toLowerCase();
  if (folded.length === text.length) return { folded, starts: null, ends: null };
  const starts = [];
  const ends = [];
  let out = '';
  let i = 0;
  while (i < text.length) {
    const width = text.codePointAt(i) > 0xffff ? 2 : 1;
    const lower = text.slice(i, i + width).toLowerCase();
    for (let k = 0; k < lower.length; ++k) {
      starts.push(i);
      ends.push(i + width);
    }
    out += lower;
    i += width;
  }
  return { folded: out, starts, ends };
}

// Calls `visit(start, end)` for every occurrence of `query` in `text`, ignoring case, overlapping
// ones included ("aa" occurs three times in "aaaa"), with offsets into `text` in order.
export function eachOccurrence(text, query, visit) {
  if (!text || !query) return;
  const needle = query.toLowerCase();
  const { folded, starts, ends } = foldCase(text);
  let lastStart = -1;
  let lastEnd = -1;
  for (let at = folded.indexOf(needle); at !== -1; at = folded.indexOf(needle, at + 1)) {
    const start = starts ? starts[at] : at;
    const end = starts ? ends[at + needle.length - 1] : at + needle.length;
    // Folding can map two hits onto one span of the text; keep each span once.
    if (start === lastStart && end === lastEnd) continue;
    lastStart = start;
    lastEnd = end;
    visit(start, end);
  }
}

// Every occurrence of `query` in `text`, as eachOccurrence finds them, as { start, end } offsets.
export function findOccurrences(text, query) {
  const found = [];
  eachOccurrence(text, query, (start, end) => found.push({ start, end }));
  return found;
}

// Next and previous wrap around: after the last match comes the first, before the first (or
// from none) the last.
export function nextIndex(index, count) {
  return (index + 1) % count;
}

export function previousIndex(index, count) {
  return index <= 0 ? count - 1 : index - 1;
}

// "2/5" for the second of five matches; empty when there are none.
export function countText(index, count) {
  return count > 0 ? `${index + 1}/${count}` : '';
}

// ---- Linked scrolling ----

// The number at the start of a length text ("21px" gives 21); 0 when there is none.
export function parsePx(text) {
  const value = parseFloat(text);
  return Number.isFinite(value) ? value : 0;
}

export function scrollRange(element) {
  return Math.max(1, element.scrollHeight - element.clientHeight);
}

// The scroll offset as a fraction of the scroll range, within 0 to 1.
export function scrollFraction(element) {
  return Math.min(1, Math.max(0, element.scrollTop / scrollRange(element)));
}

// Runs `send` in the next animation frame; a newer request replaces one still waiting, so at
// most one position goes out per frame and it is read when the frame runs.
export function oncePerFrame(send) {
  let pending = null;
  return () => {
    if (pending !== null) cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => {
      pending = null;
      send();
    });
  };
}

// The page's own scrolls, which are not sent on to other windows. The scroll event of a move
// made here comes with the next frame, after any 0 ms timer; the mark is cleared by a frame
// callback, which runs after that frame's scroll events.
export function programmaticScroller() {
  let active = false;
  return {
    get active() {
      return active;
    },
    move(element, top) {
      active = true;
      element.scrollTo({ top, behavior: 'auto' });
      requestAnimationFrame(() => {
        active = false;
      });
    },
  };
}

// A received "scroll-sync" payload, or null when this page must ignore it: no file shown,
// linking off, the page's own message, or another path (compared exactly).
export function acceptedPosition(payload, { ownLabel, filePath, linkEnabled }) {
  const position = payload && typeof payload === 'object' ? payload : {};
  if (!filePath || !linkEnabled) return null;
  if (position.source === ownLabel || position.file_path !== filePath) return null;
  return position;
}

export function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

// Linked scrolling in the viewer: the place in the document as a line of its one block or a
// fraction of the whole, sent to the other windows of the same file and taken from them; and the
// page's own moves, which are never sent on.

import { invoke, ownLabel } from './host.js';
import {
  acceptedPosition, isNumber, oncePerFrame, parsePx, programmaticScroller, scrollFraction, scrollRange,
} from './shared.js';
import { contentEl, view } from './viewer-view.js';
import { dropHeldPosition, finishInsertion, hasPending, holdPositionUntilComplete } from './viewer-insertion.js';
import { currentFilePath, currentKind } from './viewer-document.js';

// The kinds measured in lines of their one block; a Markdown document goes by fraction.
const LINE_KINDS = ['json', 'yaml', 'txt'];

const ownScroll = programmaticScroller();
let scrollLinkEnabled = true;

// A position received from another window is never sent back to it.
function programmaticScroll(top) {
  ownScroll.move(contentEl, top);
}

// The web view keeps scroll offsets in whole pixels and drops the fraction of one it is given,
// so the offsets the page sets are whole: a fraction of the range to the nearest pixel, and a line
// to the first pixel at or below its start, where reading the offset back gives the same line.
function scrollToPercent(percent) {
  if (!contentEl) return;
  programmaticScroll(Math.round(percent * scrollRange(contentEl)));
}

function offsetTopWithin(element, container) {
  let top = 0;
  for (let node = element; node && node !== container; node = node.offsetParent) {
    top += node.offsetTop;
  }
  return top;
}

function getPreAndMetrics() {
  const pre = view.content.querySelector(currentKind === 'txt' ? 'pre.plain-text' : '.highlight pre');
  if (!pre) return null;
  const style = getComputedStyle(pre);
  let lineHeight = parsePx(style.lineHeight);
  if (!lineHeight) {
    const fontSize = style.fontSize ? parsePx(style.fontSize) : 16;
    lineHeight = 1.2 * (fontSize || 16);
  }
  return { pre, lineHeight, top: offsetTopWithin(pre, contentEl) };
}

export function getTopLineForPreview() {
  if (!contentEl) return null;
  if (LINE_KINDS.includes(currentKind)) {
    const metrics = getPreAndMetrics();
    if (!metrics) return null;
    const line = Math.floor(Math.max(0, contentEl.scrollTop - metrics.top) / metrics.lineHeight) + 1;
    return { kind: currentKind, line };
  }
  return { kind: 'markdown', percent: scrollFraction(contentEl) };
}

function scrollPreviewToLine(line) {
  if (!contentEl) return;
  const metrics = getPreAndMetrics();
  if (!metrics) return;
  programmaticScroll(Math.ceil(metrics.top + (Math.max(1, line) - 1) * metrics.lineHeight));
}

// Scrolls to a place that getTopLineForPreview or another window gave.
export function scrollToAnchor(anchor) {
  if (LINE_KINDS.includes(anchor.kind) && isNumber(anchor.line)) {
    scrollPreviewToLine(anchor.line);
  } else if (isNumber(anchor.percent)) {
    scrollToPercent(anchor.percent);
  }
}

// Another file starts at its top and its left edge.
export function scrollToStart() {
  contentEl.scrollLeft = 0;
  programmaticScroll(0);
}

const sendScrollPosition = oncePerFrame(() => {
  const anchor = getTopLineForPreview();
  if (!anchor || !currentFilePath) return;
  // A fraction of a document that is still going in would be a fraction of its top alone and
  // take a linked window far beyond this place: it goes out once the whole document is in.
  // Lines are measured from the top and hold while the rest goes in.
  if (anchor.kind === 'markdown' && hasPending()) {
    holdPositionUntilComplete();
    return;
  }
  const payload = {
    source: ownLabel,
    file_path: currentFilePath,
    kind: anchor.kind,
    line: typeof anchor.line === 'number' ? anchor.line : null,
    percent: typeof anchor.percent === 'number' ? anchor.percent : null,
  };
  invoke('broadcast_scroll_sync', { payload })
    .catch((error) => console.warn('Failed to broadcast scroll sync:', error));
});

// The position held back while the rest went in, read now that the whole document is in.
export function sendHeldScrollPosition() {
  if (currentFilePath && !ownScroll.active && scrollLinkEnabled) sendScrollPosition();
}

export function attachPreviewScrollSync() {
  if (!contentEl) return;
  contentEl.addEventListener('scroll', () => {
    if (!currentFilePath || ownScroll.active || !scrollLinkEnabled) return;
    sendScrollPosition();
  }, { passive: true });
}

export function onScrollSync(payload) {
  const position = acceptedPosition(payload,
    { ownLabel, filePath: currentFilePath, linkEnabled: scrollLinkEnabled });
  if (!position) return;
  // This window now follows the other one; what it held back is stale.
  dropHeldPosition();
  finishInsertion();
  scrollToAnchor(position);
}

export function onScrollLinkChanged(enabled) {
  scrollLinkEnabled = Boolean(enabled);
}

// Centres a find match itself in the scrolling container. Its element would not do: in a text,
// JSON or YAML file that is one block as tall as the whole file, whose centre is far from the match.
export function scrollMatchIntoView(match) {
  if (!contentEl) return;
  const range = document.createRange();
  range.setStart(match.node, match.start);
  range.setEnd(match.node, match.end);
  const box = range.getBoundingClientRect();
  const shown = contentEl.getBoundingClientRect();
  const top = contentEl.scrollTop + (box.top - shown.top) - (contentEl.clientHeight - box.height) / 2;
  let left = contentEl.scrollLeft;
  if (box.left < shown.left || box.right > shown.left + contentEl.clientWidth) {
    left += (box.left - shown.left) - (contentEl.clientWidth - box.width) / 2;
  }
  contentEl.scrollTo({ top: Math.max(0, top), left: Math.max(0, left), behavior: 'smooth' });
}

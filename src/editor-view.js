// The editor's view: the page's own elements, the status line, the link button, the text area's
// text, selection and line height, and the layer that draws the current find match.

import { parsePx } from './shared.js';
import { placesAfterReformat } from './editor-reformat.js';

// The page's own elements, taken once.
export const textarea = document.getElementById('editor-textarea');
const statusEl = document.getElementById('editor-status');
export const closeButton = document.getElementById('close-btn');
export const linkScrollButton = document.getElementById('link-scroll-btn');
export const findButton = document.getElementById('find-btn');
let findMark = null;          // the layer that draws the current match over the text area

export function updateStatus(text) {
  statusEl.textContent = text;
}

export function showScrollLink(enabled) {
  linkScrollButton.classList.toggle('active', enabled);
  linkScrollButton.setAttribute('aria-pressed', enabled ? 'true' : 'false');
}

export function showTheme(theme) {
  document.documentElement.setAttribute('data-theme', theme);
}

// The text area takes the focus whenever no other element of the page has it.
function focusTextarea() {
  const active = document.activeElement;
  if (!active || active === document.body) textarea.focus({ preventScroll: true });
}

// Keys go to the text from the moment the window appears, not from the first click; the
// loaded text then puts the caret at its end.
export function keepTextareaFocused() {
  focusTextarea();
  window.addEventListener('focus', focusTextarea);
}

// ---- The text ----

export function editorText() {
  return textarea.value;
}

export function showText(text) {
  textarea.value = text;
}

// While the file is read, nothing can be typed.
export function holdTyping(held) {
  textarea.readOnly = held;
}

export function selectedEditorText() {
  if (!textarea.value || textarea.selectionStart === textarea.selectionEnd) return '';
  return textarea.value.substring(textarea.selectionStart, textarea.selectionEnd);
}

export function selectText(match) {
  textarea.setSelectionRange(match.start, match.end);
}

// Puts the re-formatted text in place of the text it was made from. Setting the value moves the
// caret to the end and drops the selection; both go back to the same place in the text, so the
// next key lands where the user left off. The scroll offset stays as it was.
export function showReformatted(text, formatted) {
  const direction = textarea.selectionDirection;
  const place = placesAfterReformat(text, formatted);
  const start = place(textarea.selectionStart);
  const end = place(textarea.selectionEnd);
  textarea.value = formatted;
  textarea.setSelectionRange(start, end, direction);
}

export function getEditorLineHeight() {
  const style = getComputedStyle(textarea);
  const lineHeight = parsePx(style.lineHeight);
  if (lineHeight > 0) return lineHeight;
  const fromFont = 1.4 * parsePx(style.fontSize || '14');
  return fromFont > 0 ? fromFont : 18;
}

// ---- The find mark ----

// The find layer lies over the text area's inner box: a see-through copy of the text, laid out
// in the same box with the same type and wrapping, in which only the match has a colour. It
// holds the text up to the end of the match's line, which is all that decides where the match
// wraps to.
const COPIED_STYLES = ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'fontVariant', 'fontStretch',
  'lineHeight', 'letterSpacing', 'wordSpacing', 'tabSize', 'textIndent', 'textTransform', 'whiteSpace',
  'overflowWrap', 'wordBreak', 'paddingTop', 'paddingRight', 'paddingBottom', 'paddingLeft'];

function ensureFindMark() {
  if (findMark) return;
  const layer = document.createElement('div');
  layer.className = 'find-mark-layer';
  layer.setAttribute('aria-hidden', 'true');
  const copy = document.createElement('div');
  copy.className = 'find-mark-text';
  const before = document.createTextNode('');
  const mark = document.createElement('mark');
  const after = document.createTextNode('');
  copy.append(before, mark, after);
  layer.appendChild(copy);
  textarea.after(layer);
  findMark = { layer, copy, before, mark, after };
  textarea.addEventListener('scroll', followEditorScroll);
  // Another width wraps the text anew: the copy takes the new box with it.
  new ResizeObserver(() => {
    if (layer.classList.contains('show')) placeFindMark();
  }).observe(textarea);
  // The text area shows its own selection once it has the focus; typing moves the text.
  textarea.addEventListener('focus', hideFindMark);
  textarea.addEventListener('input', hideFindMark);
}

function placeFindMark() {
  const { layer, copy } = findMark;
  const style = getComputedStyle(textarea);
  for (const name of COPIED_STYLES) copy.style[name] = style[name];
  layer.style.left = `${textarea.offsetLeft + textarea.clientLeft}px`;
  layer.style.top = `${textarea.offsetTop + textarea.clientTop}px`;
  layer.style.width = `${textarea.clientWidth}px`;
  layer.style.height = `${textarea.clientHeight}px`;
  followEditorScroll();
}

// Shows the match in the layer and answers the top of the line it starts on, in the text area's
// content without its padding. The mark's box is the type's height, centred in the line.
export function showFindMark(match) {
  ensureFindMark();
  const { layer, before, mark, after } = findMark;
  const value = textarea.value;
  const lineEnd = value.indexOf('\n', match.end);
  before.data = value.slice(0, match.start);
  mark.textContent = value.slice(match.start, match.end);
  after.data = value.slice(match.end, lineEnd === -1 ? value.length : lineEnd);
  layer.classList.add('show');
  placeFindMark();
  const first = mark.getClientRects()[0];
  if (!first) return 0;
  const middle = first.top + first.height / 2 - findMark.copy.getBoundingClientRect().top;
  const line = getEditorLineHeight();
  return Math.max(0, Math.floor((middle - parsePx(getComputedStyle(textarea).paddingTop)) / line) * line);
}

export function hideFindMark() {
  if (!findMark || !findMark.layer.classList.contains('show')) return;
  findMark.layer.classList.remove('show');
  findMark.before.data = '';
  findMark.mark.textContent = '';
  findMark.after.data = '';
}

export function followEditorScroll() {
  if (!findMark || !findMark.layer.classList.contains('show')) return;
  findMark.copy.style.transform = `translate(${-textarea.scrollLeft}px, ${-textarea.scrollTop}px)`;
}

// The viewer's view: the page's own elements and what the toolbar shows (the change badge, the
// Edit button, the theme menu and the marked theme), the page's colours and highlight sheet, the
// error block that stands in for a document, and the page's selection.

// The page's own elements, taken once while only the page is in the document: a rendered file
// can carry any id (a footnote's label becomes its id), so nothing is looked up by id later.
export const view = {
  content: document.getElementById('markdown-content'),
  scroller: document.querySelector('.content-wrapper'),
  openButton: document.getElementById('open-btn'),
  refreshButton: document.getElementById('refresh-btn'),
  refreshIndicator: document.getElementById('refresh-indicator'),
  themeButton: document.getElementById('theme-btn'),
  themeMenu: document.getElementById('theme-menu'),
  themeOptions: Array.from(document.querySelectorAll('#theme-menu .theme-option')),
  findButton: document.getElementById('find-btn'),
  editButton: document.getElementById('edit-btn'),
};
// The scrolling container: every scroll position of the page is its scrollTop.
export const contentEl = view.scroller;

let syntaxSheet = null;  // the highlight stylesheet of the current theme
let syntaxSheetText = null;  // the text it holds

// The document scrolls inside its wrapper, and the web view's scrolling keys (PageDown, the
// arrows, Home, End) reach the wrapper only while it has the focus: it takes the focus whenever
// the page has no other element focused, from the start and each time the window is focused.
export function keepScrollerFocused() {
  view.scroller.tabIndex = -1;
  focusScroller();
  window.addEventListener('focus', focusScroller);
}

function focusScroller() {
  const active = document.activeElement;
  if (!active || active === document.body) view.scroller.focus({ preventScroll: true });
}

// ---- Toolbar ----

export function showChangeBadge() {
  view.refreshIndicator.classList.add('show');
}

export function hideChangeBadge() {
  view.refreshIndicator.classList.remove('show');
}

export function setEditEnabled(enabled) {
  if (enabled) view.editButton.removeAttribute('disabled');
  else view.editButton.setAttribute('disabled', 'true');
}

export function toggleThemeMenu() {
  view.themeMenu.classList.toggle('show');
}

// A click anywhere but in the menu or on its button closes the menu.
export function closeThemeMenuUnlessWithin(target) {
  if (target instanceof Node && (view.themeMenu.contains(target) || view.themeButton.contains(target))) return;
  view.themeMenu.classList.remove('show');
}

export function markActiveTheme(theme) {
  for (const option of view.themeOptions) {
    option.classList.toggle('active', option.getAttribute('data-theme') === theme);
  }
}

// ---- Colours ----

export function showThemeColours(theme) {
  document.documentElement.setAttribute('data-theme', theme);
}

export function putSyntaxSheet(css) {
  // A constructed sheet: the page's content-security policy refuses style elements, and a
  // sheet adopted after the page's own stylesheets takes the place in the cascade that an
  // element at the end of the head had.
  if (!syntaxSheet) {
    syntaxSheet = new CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, syntaxSheet];
  }
  // Two themes can share one sheet (dark and drac do): putting in the same text again would only
  // restyle the document once more.
  if (css === syntaxSheetText) return;
  syntaxSheet.replaceSync(css);
  syntaxSheetText = css;
}

// ---- The document's place ----

function escapeHtml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}

// What stands in for a document that could not be rendered: the failure's text, in red.
export function errorBlock(error) {
  let message;
  if (typeof error === 'string') message = error;
  else if (error && typeof error.message === 'string' && error.message) message = error.message;
  else message = 'Failed to render file';
  return '<div class="markdown-body"><pre class="render-error">' +
    escapeHtml(message) + '</pre></div>';
}

// The kind goes in with the document: the stylesheet lays a text, JSON or YAML file's one block
// out as the whole page, unlike a Markdown file that holds just one fence.
export function markContentKind(kind) {
  if (view.content.getAttribute('data-kind') !== kind) view.content.setAttribute('data-kind', kind);
}

// ---- Selection: the mark of the current find match ----

export function selectRange(node, start, end) {
  const range = document.createRange();
  range.setStart(node, start);
  range.setEnd(node, end);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

export function clearSelection() {
  const selection = window.getSelection();
  if (selection) selection.removeAllRanges();
}

export function selectedText() {
  const selection = window.getSelection();
  return selection ? selection.toString() : '';
}

// The viewer page: shows one rendered file, keeps it current, and offers themes, find, Edit and
// linked scrolling. Everything that reaches the host goes through the page bridge object.

import {
  acceptedPosition, buildFindOverlay, countText, eachOccurrence, isBlankQuery, isNumber, nextIndex,
  oncePerFrame, parsePx, previousIndex, programmaticScroller, scrollFraction, scrollRange,
} from './shared.js';

const bridge = window.__TARNWICK__;
const invoke = bridge.invoke;
const listen = bridge.listen;
const appWindow = bridge.currentWindow;
const ownLabel = appWindow.label;

const EDITABLE_SUFFIXES = ['.md', '.markdown', '.txt', '.json', '.yaml', '.yml'];
const LINE_KINDS = ['json', 'yaml', 'txt'];

// Page state.
let currentFilePath = null;
let currentTheme = 'system';
let currentKind = 'markdown';
const ownScroll = programmaticScroller();
let scrollLinkEnabled = true;
let findOverlay = null;
let findInput = null;
let findCount = null;
let findVisible = false;
let findResults = [];
let currentFindIndex = -1;
let lastSearchQuery = '';
let findMarkShown = false;
let queryCaret = { start: 0, end: 0 };

// The page's own elements, taken once while only the page is in the document: a rendered file
// can carry any id (a footnote's label becomes its id), so nothing is looked up by id later.
const view = {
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
const contentEl = view.scroller;

// Theme saves read the whole record and write it back; chaining them keeps a quick second choice
// from being overwritten by the first one's late write.
let themeSaveQueue = null;
let syntaxSheet = null;  // the highlight stylesheet of the current theme
let syntaxSheetText = null;  // the text it holds
// "system" shows the dark colours while the desktop prefers a dark scheme (the stylesheet's media
// rule), so its code needs the dark highlight sheet then, and the other one when that changes.
const darkScheme = window.matchMedia('(prefers-color-scheme: dark)');
const sheetsByName = new Map();  // the host's highlight sheets this page has had, by theme name
let shownTheme = null;  // the theme whose colours and sheet are in

installConsoleFilter();
window.refreshFile = refreshFile;
document.addEventListener('DOMContentLoaded', initialize);
window.addEventListener('beforeunload', stopFileWatcher);
// The document scrolls inside its wrapper, and the web view's scrolling keys (PageDown, the
// arrows, Home, End) reach the wrapper only while it has the focus: it takes the focus whenever
// the page has no other element focused, from the start and each time the window is focused.
view.scroller.tabIndex = -1;
focusScroller();
window.addEventListener('focus', focusScroller);

function focusScroller() {
  const active = document.activeElement;
  if (!active || active === document.body) view.scroller.focus({ preventScroll: true });
}

function installConsoleFilter() {
  try {
    const passOn = console.log.bind(console);
    console.log = function (...args) {
      // Only a switch that the host or the page set counts: a rendered document's element ids
      // show as properties of the window too (a footnote labelled __DEV__ makes one).
      if (window.__DEV__ !== true) {
        const first = args.length > 0 && args[0] != null ? String(args[0]) : '';
        if (first.includes('[DEBUG]')) return;
      }
      passOn(...args);
    };
  } catch {
    // A console that cannot be replaced keeps logging everything.
  }
}

// The host's failures are texts; anything else is described by its message where it has one.
function failureText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return String(error);
}

function escapeHtml(text) {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#039;');
}

async function initialize() {
  try {
    setupEventListeners();
    attachLinkInterceptor(view.content);
    await loadPreferences();
    updateEditButtonState();
    attachPreviewScrollSync();
    await listen('file-changed', () => {
      view.refreshIndicator.classList.add('show');
    });
    await listen('theme-changed', (event) => onThemeChanged(event && event.payload));
    await listen('scroll-link-changed', (event) => {
      scrollLinkEnabled = Boolean(event && event.payload);
    });
    await listen('scroll-sync', (event) => onScrollSync(event && event.payload));

    let path = null;
    try {
      path = await invoke('get_file_path_from_window_label');
    } catch (error) {
      console.error('[DEBUG] Failed to get file path from window label:', error);
    }
    if (path) await openFile(path);
  } catch (error) {
    console.error('[CRITICAL ERROR] Initialization failed:', error);
  }
}

function setupEventListeners() {
  view.openButton.addEventListener('click', () => openFromDialog());
  view.refreshButton.addEventListener('click', () => refreshFile());
  view.themeButton.addEventListener('click', () => toggleThemeMenu());
  view.editButton.addEventListener('click', () => openEditor());
  view.findButton.addEventListener('click', () => toggleFindOverlay());

  for (const option of view.themeOptions) {
    option.addEventListener('click', () => {
      applyTheme(option.getAttribute('data-theme'));
      toggleThemeMenu();
    });
  }

  document.addEventListener('click', (event) => {
    const target = event.target;
    if (target instanceof Node && (view.themeMenu.contains(target) || view.themeButton.contains(target))) return;
    view.themeMenu.classList.remove('show');
  });

  document.addEventListener('keydown', onKeyDown);
  darkScheme.addEventListener('change', onColorSchemeChanged);
}

// The dialog's own failure ends the opening quietly; it is not a failure of the shown file.
function openFromDialog() {
  openFile().catch((error) => console.error('Failed to open file dialog:', error));
}

// ---- Opening and refreshing ----

function kindOf(path) {
  const lower = path.toLowerCase();
  if (lower.endsWith('.json')) return 'json';
  if (lower.endsWith('.yaml') || lower.endsWith('.yml')) return 'yaml';
  if (lower.endsWith('.txt')) return 'txt';
  return 'markdown';
}

function errorBlock(error) {
  let message;
  if (typeof error === 'string') message = error;
  else if (error && typeof error.message === 'string' && error.message) message = error.message;
  else message = 'Failed to render file';
  return '<div class="markdown-body"><pre class="render-error">' +
    escapeHtml(message) + '</pre></div>';
}

async function openFile(filePath) {
  if (!filePath) {
    filePath = await invoke('open_file_dialog');
    if (!filePath) return;
  }
  try {
    const kind = kindOf(filePath);
    currentKind = kind;
    const anotherFile = filePath !== currentFilePath;
    let anchor = null;
    if (currentFilePath && filePath === currentFilePath && contentEl) {
      finishInsertion();
      anchor = getTopLineForPreview();
    }

    let html;
    try {
      html = String(await invoke('render_file_to_html', { path: filePath, theme: currentTheme }));
    } catch (error) {
      console.error('[DEBUG] render_file_to_html failed:', error);
      html = errorBlock(error);
    }
    currentFilePath = filePath;

    const content = view.content;
    // A new document replaces a long one still going in: what it still held out is dropped.
    if (anchor) finishInsertion(); else dropInsertion();
    // The kind goes in with the document: the stylesheet lays a text, JSON or YAML file's one
    // block out as the whole page, unlike a Markdown file that holds just one fence.
    if (content.getAttribute('data-kind') !== kind) content.setAttribute('data-kind', kind);
    if (content.innerHTML !== html) {
      // A reload puts in only what changed, at once, so that the anchor finds its place in the
      // whole document; a new document goes in top first.
      replaceContent(content, html, { topFirst: !anchor });
      refreshActiveSearch();
    }
    // Another file starts at its top, not at the offset the previous one was scrolled to.
    if (anotherFile) {
      contentEl.scrollLeft = 0;
      programmaticScroll(0);
    }
    attachLinkInterceptor(content);
    updateEditButtonState();

    if (anchor) {
      if (LINE_KINDS.includes(anchor.kind) && typeof anchor.line === 'number') {
        scrollPreviewToLine(anchor.line);
      } else if (typeof anchor.percent === 'number') {
        scrollToPercent(anchor.percent);
      }
    }

    const name = filePath.split(/[\\/]/).pop();
    if (name) {
      try {
        await appWindow.setTitle('Tarnwick - ' + name);
      } catch (error) {
        console.warn('Failed to set window title:', error);
      }
    }

    try {
      const visible = await appWindow.isVisible();
      if (!visible) await invoke('show_window', { windowLabel: ownLabel });
    } catch (error) {
      console.error('Failed to show window:', error);
    }

    await startFileWatcher();
  } catch (error) {
    console.error('[DEBUG] Failed to open file:', error);
    alert('Failed to open file: ' + failureText(error));
  }
}

// Puts the fragment in place of the element's children. The blocks at the start and at the end
// that the new rendering has unchanged (an edit elsewhere, a refresh of the same document) stay
// where they are: only the changed run between them is replaced, so the web view lays out only
// that run again instead of the whole document, which for a long document costs seconds. The
// fragment is parsed in a template, where scripts stay inert as they do under innerHTML.
function replaceContent(element, html, { topFirst = false } = {}) {
  if (!topFirst || html.length <= TOP_FIRST_MIN_HTML) {
    replaceChangedRun(element, parseFragment(html));
    return;
  }
  element.replaceChildren(parseTop(html));
  pendingWhole = { element, html, topDrawn: false };
  scheduleNextPart();
}

function parseFragment(html) {
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

// ---- A long document goes in top first ----

// The web view styles, lays out and paints a document of a few hundred thousand elements for
// seconds, and shows nothing until it is done; parsing the whole fragment alone takes a good part
// of a second. So a long new document goes in cut short: the start of its HTML is parsed alone,
// about a screenful of text of it is in at once, and after the first paint the whole fragment is
// parsed and the rest follows, in parts that each take a frame or so, appended where they
// belong: the finished document is node for node the one that went in whole would be.
const TOP_FIRST_MIN_HTML = 256 * 1024;
const TOP_HTML = 256 * 1024;
const TOP_TEXT = 24 * 1024;
// A part of 64 K characters of Markdown (some 12,000 elements) is laid out and painted in about a
// fifth of a second; four times as much took most of a second, in which the window froze. The
// lines of one block (a highlighted JSON file is one `pre`) are laid out again whole with each
// part that goes into it, so there the parts are larger and fewer.
const PART_TEXT = 64 * 1024;
const LINES_PART_TEXT = 256 * 1024;

let pendingWhole = null;    // the shown top's element and the whole fragment, until it is parsed
let pendingRest = [];       // what is still to go in, in order: { parent, nodes } or { text, data }
let pendingFrame = null;
let pendingTimer = null;

// The nodes that the first TOP_HTML characters of the fragment make for certain, cut after about
// TOP_TEXT characters of text. The parser only ever adds to the elements still open where the
// cut falls (the last child at each level), so everything before them is final; the open
// elements themselves get more children, and the text that ends there keeps only its complete
// lines. What the end of the cut holds besides (an unfinished comment) is left out.
function parseTop(html) {
  const top = parseFragment(html.slice(0, TOP_HTML));
  let node = top;
  while (node.lastChild && node.lastChild.nodeType === Node.ELEMENT_NODE) node = node.lastChild;
  const last = node.lastChild;
  if (last && last.nodeType === Node.TEXT_NODE) {
    const lines = last.data.lastIndexOf('\n') + 1;
    if (lines > 0) last.data = last.data.slice(0, lines); else last.remove();
  } else if (last && last.nodeType !== Node.TEXT_NODE) {
    last.remove();
  }
  cutAfterText(top, TOP_TEXT);
  return top;
}

// What the whole fragment holds beyond the shown top, as steps for insertPart, or null when
// the top is not the start of it (markup that the parser rearranges once more of it comes, such
// as text in a table, which it moves before the table). Walks down the last shown child at each
// level: the shown children before it must be the whole fragment's, node for node; it must be
// the same element (its children follow) or the start of the same text.
function restAfterTop(shown, whole) {
  const rest = [];
  for (;;) {
    const count = shown.childNodes.length;
    const theirs = whole.childNodes;
    if (theirs.length < count) return null;
    for (let i = 0; i < count - 1; i += 1) if (!shown.childNodes[i].isEqualNode(theirs[i])) return null;
    const after = Array.prototype.slice.call(theirs, count);
    if (after.length > 0) rest.unshift({ parent: shown, nodes: after });
    if (count === 0) return rest;
    const mine = shown.lastChild;
    const counterpart = theirs[count - 1];
    if (mine.nodeType === Node.TEXT_NODE) {
      if (counterpart.nodeType !== Node.TEXT_NODE || !counterpart.data.startsWith(mine.data)) return null;
      if (counterpart.data.length > mine.data.length) {
        rest.unshift({ text: mine, data: counterpart.data.slice(mine.data.length) });
      }
      return rest;
    }
    // A template's content is not among its children: one that was still open is not checked.
    if (mine.nodeName === 'TEMPLATE') return null;
    if (mine.nodeType !== Node.ELEMENT_NODE) return mine.isEqualNode(counterpart) ? rest : null;
    if (!sameShell(mine, counterpart)) return null;
    shown = mine;
    whole = counterpart;
  }
}

// Parses the whole fragment and sets out what is still to go in after the shown top. Where the
// top is not its start, the whole fragment takes the top's place at once.
function parseWhole() {
  const { element, html } = pendingWhole;
  pendingWhole = null;
  const whole = parseFragment(html);
  const rest = restAfterTop(element, whole);
  if (rest === null) {
    element.replaceChildren(whole);
    pendingRest = [];
    return;
  }
  pendingRest = rest;
}

// Cuts the tree below `root` after about `budget` characters of text: the nodes after the cut
// are taken out and a text node that holds the cut keeps only its beginning, up to the end of a
// line.
function cutAfterText(root, budget) {
  let node = root;
  let left = budget;
  while (node) {
    let crossing = null;
    for (let child = node.firstChild; child; child = child.nextSibling) {
      const size = child.textContent.length;
      if (size > left) {
        crossing = child;
        break;
      }
      left -= size;
    }
    if (!crossing) break;
    while (crossing.nextSibling) crossing.nextSibling.remove();
    if (crossing.nodeType === Node.TEXT_NODE) {
      const data = crossing.data;
      const cut = data.indexOf('\n', left);
      if (cut !== -1 && cut + 1 < data.length) crossing.data = data.slice(0, cut + 1);
      break;
    }
    node = crossing;
  }
}

function hasPending() {
  return pendingWhole !== null || pendingRest.length > 0;
}

// After the next paint: a timer set from a frame callback runs once that frame is drawn. The
// whole fragment is parsed one frame after the top was drawn, so that what waits for the top's
// frame (input, the page's own timers) runs before the long parse; the rest goes in in the
// frames after it.
function scheduleNextPart() {
  pendingFrame = requestAnimationFrame(() => {
    pendingFrame = null;
    pendingTimer = setTimeout(() => {
      pendingTimer = null;
      if (pendingWhole && !pendingWhole.topDrawn) pendingWhole.topDrawn = true;
      else if (pendingWhole) parseWhole();
      else insertPart(partSize());
      if (hasPending()) scheduleNextPart(); else insertionComplete();
    }, 0);
  });
}

function partSize() {
  const step = pendingRest[0];
  const parent = step.text ? step.text.parentNode : step.parent;
  return parent instanceof Element && parent.closest('pre') ? LINES_PART_TEXT : PART_TEXT;
}

function insertPart(budget) {
  let left = budget;
  while (pendingRest.length > 0 && left > 0) {
    const step = pendingRest[0];
    if (step.text) {
      step.text.appendData(step.data);
      left -= step.data.length;
      pendingRest.shift();
      continue;
    }
    const part = document.createDocumentFragment();
    while (step.nodes.length > 0 && left > 0) {
      const next = step.nodes.shift();
      left -= next.textContent.length;
      part.appendChild(next);
    }
    step.parent.appendChild(part);
    if (step.nodes.length === 0) pendingRest.shift();
  }
}

function stopInsertion() {
  if (pendingFrame !== null) cancelAnimationFrame(pendingFrame);
  if (pendingTimer !== null) clearTimeout(pendingTimer);
  pendingFrame = null;
  pendingTimer = null;
}

function dropInsertion() {
  stopInsertion();
  pendingWhole = null;
  pendingRest = [];
  sendWhenComplete = false;
}

// Puts in at once whatever is still out, before anything reads or replaces the document.
function finishInsertion() {
  if (!hasPending()) return;
  stopInsertion();
  if (pendingWhole) parseWhole();
  insertPart(Infinity);
  insertionComplete();
}

function sameShell(a, b) {
  if (a.nodeType !== Node.ELEMENT_NODE || a.nodeName !== b.nodeName) return false;
  if (a.attributes.length !== b.attributes.length) return false;
  for (const { name, value } of a.attributes) {
    if (b.getAttribute(name) !== value) return false;
  }
  return true;
}

// Makes `element`'s children those of `fresh` (whose nodes it takes). Where a single element
// changed between kept neighbours and only inside (a highlighted JSON or YAML document is one
// block), it goes on inside that element.
function replaceChangedRun(element, fresh) {
  for (;;) {
    const before = element.childNodes;
    const after = fresh.childNodes;
    const shorter = Math.min(before.length, after.length);
    let head = 0;
    while (head < shorter && before[head].isEqualNode(after[head])) head += 1;
    let tail = 0;
    while (tail < shorter - head &&
           before[before.length - 1 - tail].isEqualNode(after[after.length - 1 - tail])) tail += 1;
    if (before.length - head - tail === 1 && after.length - head - tail === 1 &&
        sameShell(before[head], after[head])) {
      element = before[head];
      fresh = after[head];
      continue;
    }
    if (head === 0 && tail === 0) {
      if (fresh.nodeType === Node.DOCUMENT_FRAGMENT_NODE) {
        element.replaceChildren(fresh);
      } else {
        const all = document.createDocumentFragment();
        while (fresh.firstChild) all.appendChild(fresh.firstChild);
        element.replaceChildren(all);
      }
      return;
    }
    const anchor = tail > 0 ? before[before.length - tail] : null;
    for (let i = before.length - tail - 1; i >= head; i -= 1) before[i].remove();
    const changed = document.createDocumentFragment();
    while (after.length > head + tail) changed.appendChild(after[head]);
    element.insertBefore(changed, anchor);
    return;
  }
}

async function refreshFile() {
  if (!currentFilePath) return;
  await openFile(currentFilePath);
  view.refreshIndicator.classList.remove('show');
}

async function startFileWatcher() {
  if (!currentFilePath) return;
  try {
    await invoke('start_file_watcher', { filePath: currentFilePath, windowLabel: ownLabel });
  } catch (error) {
    console.error('Failed to start file watcher:', error);
  }
}

function stopFileWatcher() {
  invoke('stop_file_watcher', { windowLabel: ownLabel })
    .catch((error) => console.error('Failed to stop file watcher:', error));
}

// ---- Themes ----

async function loadPreferences() {
  let theme = 'system';
  try {
    const preferences = await invoke('get_preferences');
    if (preferences && typeof preferences.theme === 'string') theme = preferences.theme;
  } catch (error) {
    console.error('Failed to load preferences:', error);
  }
  applyTheme(theme);
}

function applyTheme(theme) {
  currentTheme = theme;
  savePreference('theme', theme);
  ensureSyntaxCss(theme);
  markActiveTheme(theme);
  broadcastThemeChange(theme);
}

async function onThemeChanged(theme) {
  if (typeof theme !== 'string') return;
  currentTheme = theme;
  await ensureSyntaxCss(theme);
  markActiveTheme(theme);
}

function savePreference(key, value) {
  const save = async () => {
    try {
      const preferences = await invoke('get_preferences');
      const record = Object.assign({}, preferences, { [key]: value });
      await invoke('save_preferences', { preferences: record });
    } catch (error) {
      console.error('Failed to save preference:', error);
    }
  };
  // Start at once when no save is running, else after the running ones.
  const run = themeSaveQueue ? themeSaveQueue.then(save) : save();
  themeSaveQueue = run;
  run.then(() => {
    if (themeSaveQueue === run) themeSaveQueue = null;
  });
  return run;
}

// The theme whose highlight sheet goes with the colours that the theme shows now.
function sheetNameFor(theme) {
  return theme === 'system' && darkScheme.matches ? 'dark' : theme;
}

// Puts the theme in place: its colours (the root's attribute) and its highlight sheet change
// together, once the sheet is in or could not be had. Each change restyles the whole document,
// which for a long one takes the best part of a second, so the two go into one frame.
async function ensureSyntaxCss(theme) {
  const name = sheetNameFor(theme);
  let css = null;
  try {
    css = String(await invoke('get_syntax_css', { theme: name }));
    sheetsByName.set(name, css);
  } catch (error) {
    console.error('Failed to load syntax CSS:', error);
  }
  // A later theme, or under "system" the other colour scheme, asked for its own sheet meanwhile;
  // a late answer must not replace it.
  if (theme !== currentTheme || name !== sheetNameFor(currentTheme)) return;
  document.documentElement.setAttribute('data-theme', theme);
  shownTheme = theme;
  if (css !== null) putSyntaxSheet(css);
  if (theme === 'system') fetchOtherSchemeSheet();
}

// The page's colours under "system" follow the preference at once, through the stylesheet. The
// sheet for the new scheme is mostly here already (fetched beforehand), and then goes in within
// the same frame; otherwise it follows as soon as the host gives it.
function onColorSchemeChanged() {
  if (currentTheme !== 'system') return;
  const css = sheetsByName.get(sheetNameFor('system'));
  // While "system" is still on its way in, its answer for the scheme before is dropped: it is
  // asked for again, and goes in with its colours.
  if (css === undefined || shownTheme !== 'system') ensureSyntaxCss('system');
  else putSyntaxSheet(css);
}

// Under "system", the sheet for the scheme not in force, so that a change of the preference
// needs no wait for the host. A failure only means the wait.
async function fetchOtherSchemeSheet() {
  const name = darkScheme.matches ? 'system' : 'dark';
  if (sheetsByName.has(name)) return;
  try {
    sheetsByName.set(name, String(await invoke('get_syntax_css', { theme: name })));
  } catch {
    // Asked for again when the preference changes.
  }
}

function putSyntaxSheet(css) {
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

function markActiveTheme(theme) {
  for (const option of view.themeOptions) {
    option.classList.toggle('active', option.getAttribute('data-theme') === theme);
  }
}

async function broadcastThemeChange(theme) {
  try {
    await invoke('broadcast_theme_change', { theme });
  } catch (error) {
    console.error('Failed to broadcast theme change:', error);
  }
}

function toggleThemeMenu() {
  view.themeMenu.classList.toggle('show');
}

// ---- Edit ----

function isEditableType(path) {
  const lower = String(path).toLowerCase();
  return EDITABLE_SUFFIXES.some((suffix) => lower.endsWith(suffix));
}

async function openEditor() {
  if (!currentFilePath) {
    alert('Please open a file first');
    return;
  }
  const path = currentFilePath;
  if (!isEditableType(path)) {
    alert('This file type is view-only and cannot be edited.');
    return;
  }
  let writable;
  try {
    writable = await invoke('is_writable', { path });
  } catch {
    alert('Unable to verify edit permission for this file.');
    return;
  }
  if (!writable) {
    alert('This file is write-protected and cannot be edited.');
    return;
  }
  try {
    await invoke('open_editor_window', { filePath: path, previewWindow: ownLabel });
  } catch (error) {
    console.error('Failed to open editor:', error);
    alert('Failed to open editor: ' + failureText(error));
  }
}

async function updateEditButtonState() {
  const button = view.editButton;
  const path = currentFilePath;
  let enabled = false;
  if (path && isEditableType(path)) {
    try {
      enabled = (await invoke('is_writable', { path })) === true;
    } catch {
      enabled = false;
    }
    // An answer for a file that is no longer shown says nothing about the current one.
    if (path !== currentFilePath) return;
  }
  if (enabled) button.removeAttribute('disabled');
  else button.setAttribute('disabled', 'true');
}

// ---- Keys ----

function onKeyDown(event) {
  if (!(event.ctrlKey || event.metaKey)) return;
  const key = event.key;
  let action = null;
  if (key === 'f' || key === 'F') action = openFindOverlay;
  else if (key === 'p' || key === 'P') action = () => window.print();
  else if (key === 'o') action = openFromDialog;
  else if (key === 'r') action = refreshFile;
  else if (key === 't') action = toggleThemeMenu;
  else if (key === 'e') action = openEditor;
  else if ((key === 'z' || key === 'Z') && event.shiftKey) action = () => performEditAction('redo');
  else if (key === 'z' || key === 'Z') action = () => performEditAction('undo');
  else if (key === 'y' || key === 'Y') action = () => performEditAction('redo');
  else if (key === 'n') action = createNewWindow;
  else if (key === 'w') action = closeWindow;
  if (!action) return;
  event.preventDefault();
  action();
}

function performEditAction(command) {
  try {
    document.execCommand(command);
  } catch {
    // Nothing to undo or redo outside the find input.
  }
}

function createNewWindow() {
  invoke('create_new_window_command')
    .catch((error) => console.error('Failed to create new window:', error));
}

function closeWindow() {
  appWindow.close().catch((error) => console.error('Failed to close window:', error));
}

// ---- Find ----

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
        // The match is marked by the page's selection, which takes the caret out of the input;
        // give it back before the key edits the query.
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

function toggleFindOverlay() {
  if (findVisible) closeFindOverlay();
  else openFindOverlay();
}

function openFindOverlay() {
  ensureFindOverlay();
  findOverlay.classList.add('show');
  findVisible = true;
  const selection = window.getSelection();
  const selected = selection ? selection.toString() : '';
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
  const selection = window.getSelection();
  if (selection) selection.removeAllRanges();
  updateFindCount();
}

// The matches of a search, kept as offsets in typed arrays rather than an object each: a one-letter
// search of a long file has millions of them.
class MatchList {
  constructor() {
    this.nodes = [];
    this.nodeOf = new Int32Array(64);
    this.starts = new Int32Array(64);
    this.ends = new Int32Array(64);
    this.length = 0;
  }

  push(node, start, end) {
    if (this.nodes[this.nodes.length - 1] !== node) this.nodes.push(node);
    if (this.length === this.starts.length) {
      const grow = (array) => {
        const bigger = new Int32Array(array.length * 2);
        bigger.set(array);
        return bigger;
      };
      this.nodeOf = grow(this.nodeOf);
      this.starts = grow(this.starts);
      this.ends = grow(this.ends);
    }
    this.nodeOf[this.length] = this.nodes.length - 1;
    this.starts[this.length] = start;
    this.ends[this.length] = end;
    this.length += 1;
  }

  at(index) {
    return { node: this.nodes[this.nodeOf[index]], start: this.starts[index], end: this.ends[index] };
  }
}

function collectMatches(query) {
  finishInsertion();
  const results = new MatchList();
  const walker = document.createTreeWalker(view.content, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    eachOccurrence(node.nodeValue, query, (start, end) => results.push(node, start, end));
  }
  return results;
}

function performFind(query) {
  if (isBlankQuery(query)) {
    clearFindResults();
    return;
  }
  lastSearchQuery = query;
  findResults = [];
  currentFindIndex = -1;
  const selection = window.getSelection();
  if (selection) selection.removeAllRanges();
  findResults = collectMatches(query);
  if (findResults.length > 0) {
    currentFindIndex = 0;
    highlightCurrentFind();
  }
  updateFindCount();
}

// A new rendering replaces the nodes the matches point into: search the new document again,
// keeping the place in the list, and leave the view where the rendering put it.
function refreshActiveSearch() {
  if (!findVisible || findResults.length === 0) return;
  findResults = collectMatches(lastSearchQuery);
  if (findResults.length === 0) {
    clearFindResults();
    return;
  }
  currentFindIndex = Math.min(Math.max(currentFindIndex, 0), findResults.length - 1);
  selectMatch(findResults.at(currentFindIndex));
  updateFindCount();
}

function findNext() {
  if (!findInput) return;
  if (findInput.value !== lastSearchQuery || findResults.length === 0) {
    performFind(findInput.value);
    return;
  }
  currentFindIndex = nextIndex(currentFindIndex, findResults.length);
  highlightCurrentFind();
}

function findPrevious() {
  if (!findInput) return;
  if (findInput.value !== lastSearchQuery || findResults.length === 0) {
    performFind(findInput.value);
    return;
  }
  currentFindIndex = previousIndex(currentFindIndex, findResults.length);
  highlightCurrentFind();
}

function selectMatch(match) {
  findMarkShown = true;
  const range = document.createRange();
  range.setStart(match.node, match.start);
  range.setEnd(match.node, match.end);
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

function highlightCurrentFind() {
  const match = findResults.at(currentFindIndex);
  if (!match) return;
  selectMatch(match);
  scrollMatchIntoView(match);
  updateFindCount();
}

// Centres the match itself in the scrolling container. Its element would not do: in a text, JSON
// or YAML file that is one block as tall as the whole file, whose centre is far from the match.
function scrollMatchIntoView(match) {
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

function updateFindCount() {
  if (!findCount) return;
  findCount.textContent = countText(currentFindIndex, findResults.length);
}

// ---- Linked scrolling ----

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

function getTopLineForPreview() {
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

// Set while a Markdown position waits for the rest of a long document to go in.
let sendWhenComplete = false;

const sendScrollPosition = oncePerFrame(() => {
  const anchor = getTopLineForPreview();
  if (!anchor || !currentFilePath) return;
  // A fraction of a document that is still going in would be a fraction of its top alone and
  // take a linked window far beyond this place: it goes out once the whole document is in.
  // Lines are measured from the top and hold while the rest goes in.
  if (anchor.kind === 'markdown' && hasPending()) {
    sendWhenComplete = true;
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
function insertionComplete() {
  if (!sendWhenComplete) return;
  sendWhenComplete = false;
  if (currentFilePath && !ownScroll.active && scrollLinkEnabled) sendScrollPosition();
}

function attachPreviewScrollSync() {
  if (!contentEl) return;
  contentEl.addEventListener('scroll', () => {
    if (!currentFilePath || ownScroll.active || !scrollLinkEnabled) return;
    sendScrollPosition();
  }, { passive: true });
}

function onScrollSync(payload) {
  const position = acceptedPosition(payload,
    { ownLabel, filePath: currentFilePath, linkEnabled: scrollLinkEnabled });
  if (!position) return;
  // This window now follows the other one; what it held back is stale.
  sendWhenComplete = false;
  finishInsertion();
  if (LINE_KINDS.includes(position.kind) && isNumber(position.line)) {
    scrollPreviewToLine(position.line);
  } else if (isNumber(position.percent)) {
    scrollToPercent(position.percent);
  }
}

// ---- Links ----

function isAllowedExternalUrl(href) {
  let url;
  try {
    url = new URL(href, 'http://tarnwick.invalid/');
  } catch {
    return false;
  }
  return url.protocol === 'http:' || url.protocol === 'https:';
}

function attachLinkInterceptor(element) {
  if (!element || element.tarnwickLinksBound) return;
  element.tarnwickLinksBound = true;
  element.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = target ? target.closest('a') : null;
    if (!link) return;
    const href = link.getAttribute('href') || '';
    event.preventDefault();
    if (link.parentElement && link.parentElement.matches('sup.footnote-reference') &&
        showFootnote(link.textContent.trim())) return;
    if (!isAllowedExternalUrl(href)) return;
    bridge.opener.openUrl(href).catch((error) => console.error('Failed to open external link:', error));
  });
}

// A footnote reference's link has no target ("#"); it shows the number of its definition, which
// is scrolled to the top of the view, as a jump within the document that linked windows follow.
// False when the document has no definition of that number.
function showFootnote(number) {
  if (!contentEl) return false;
  finishInsertion();
  const label = Array.from(view.content.querySelectorAll('.footnote-definition-label'))
    .find((element) => element.textContent.trim() === number);
  if (!label) return false;
  const definition = label.closest('.footnote-definition') || label;
  const offset = definition.getBoundingClientRect().top - contentEl.getBoundingClientRect().top - contentEl.clientTop;
  contentEl.scrollTo({ top: Math.max(0, Math.round(contentEl.scrollTop + offset)), behavior: 'auto' });
  return true;
}

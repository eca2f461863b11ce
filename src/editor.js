// The editor page: one text area for one file, saved 700 ms after the last edit, with linked
// scrolling to the viewer that opened it and find over the text.

import {
  acceptedPosition, buildFindOverlay, countText, findOccurrences, isBlankQuery, isNumber, nextIndex,
  oncePerFrame, parsePx, previousIndex, programmaticScroller, scrollFraction, scrollRange,
} from './shared.js';

// ---- Console: "[DEBUG]" lines only in development ----
const consoleLog = console.log.bind(console);
console.log = (...args) => {
  if (window.__DEV__ !== true && args.length > 0 && String(args[0]).includes('[DEBUG]')) return;
  consoleLog(...args);
};

const bridge = window.__TARNWICK__;
const appWindow = bridge.currentWindow;

bridge.listen('theme-changed', (event) => {
  if (typeof event.payload === 'string') document.documentElement.setAttribute('data-theme', event.payload);
}).catch((error) => console.error('Failed to listen for theme changes:', error));

// ---- Page state ----
let currentFilePath = null;
let previewWindow = null;
let isDirty = false;
let saveTimeout = null;
const ownScroll = programmaticScroller();
let scrollLinkEnabled = true;
let findOverlay = null;
let findInput = null;
let findVisible = false;
let findResults = [];
let currentFindIndex = -1;
let lastSearchQuery = '';
let findMark = null;          // the layer that draws the current match over the text area

// Kept so that no typed text is lost or counted as saved by mistake:
let editCount = 0;            // input events so far; a write counts only if none came after it took its text
let saveInFlight = null;      // the running save (a promise); later requests join it
let loadFailed = false;       // the file could not be read: only an explicit save may write over it
let failedAtEdit = -1;        // editCount when a write last failed
let closing = false;
let closeWarned = false;      // a close kept the window for text it could not write; the next one discards
// Kept so that no change made to the file by others is written over unseen:
let diskText = null;          // the file's text as this page last read or wrote it
let changeSeen = null;        // what the file held instead when the status said so; a save or close
                              // the user asks for may write over exactly that
let closeHeldByChange = false; // a close the framework asked about found the change: the next ask keeps the window

// The page's own elements, taken once.
const textarea = document.getElementById('editor-textarea');
const statusEl = document.getElementById('editor-status');
const closeButton = document.getElementById('close-btn');
const linkScrollButton = document.getElementById('link-scroll-btn');
const findButton = document.getElementById('find-btn');
let findCount = null;

const NOT_SAVED = 'Not saved: close again to discard';
const CHANGED_ON_DISK = 'Changed on disk: save again to overwrite';
const CHANGED_ON_CLOSE = 'Changed on disk: close again to overwrite';

// How a round of saving ended.
const WRITTEN = 'written';
const FAILED = 'failed';
const CHANGED = 'changed';    // the file changed under the page; the status now says so
const HELD = 'held';          // the change was already shown; only a save the user asks for writes over it
// The file holds bytes that are not UTF-8 text, where the page had text.
const NOT_TEXT = Symbol('not text');

const isJsonPath = (path) => path.toLowerCase().endsWith('.json');

// ---- Status ----
function updateStatus(text) {
  statusEl.textContent = text;
}

function markDirty() {
  editCount += 1;
  // New text voids a warning about the old: the next close tries to write it first.
  if (!isDirty || closeWarned) {
    isDirty = true;
    closeWarned = false;
    updateStatus('Modified');
  }
}

// ---- Loading ----
async function initialize() {
  currentFilePath = typeof window.__INITIAL_FILE_PATH__ === 'string' ? window.__INITIAL_FILE_PATH__ : null;
  previewWindow = typeof window.__PREVIEW_WINDOW__ === 'string' ? window.__PREVIEW_WINDOW__ : null;

  if (currentFilePath !== null) {
    // Nothing typed while the file is read could be kept: the loaded text replaces it.
    textarea.readOnly = true;
    try {
      let text = await bridge.invoke('read_file', { path: currentFilePath });
      diskText = text;
      if (isJsonPath(currentFilePath)) {
        try {
          text = await bridge.invoke('format_json_pretty', { content: text });
        } catch (error) {
          console.warn('JSON pretty formatting failed; showing raw:', error);
        }
      }
      textarea.value = text;
      updateStatus('Loaded');
      const segments = currentFilePath.split(/[/\\]/);
      appWindow.setTitle('Tarnwick Editor - ' + segments[segments.length - 1])
        .catch((error) => console.error('Failed to set the title:', error));
    } catch (error) {
      loadFailed = true;
      console.error('Failed to load file:', error);
      updateStatus('Error loading file');
    } finally {
      textarea.readOnly = false;
    }
  }

  try {
    const preferences = await bridge.invoke('get_preferences');
    document.documentElement.setAttribute('data-theme', preferences.theme);
  } catch (error) {
    console.error('Failed to load preferences:', error);
  }
}

// ---- Saving ----
function cancelAutoSave() {
  if (saveTimeout !== null) clearTimeout(saveTimeout);
  saveTimeout = null;
}

function scheduleAutoSave() {
  cancelAutoSave();
  saveTimeout = setTimeout(() => {
    saveTimeout = null;
    saveFile();
  }, 700);
}

// Writes the text area until what is on disk is what it holds: edits typed while a write is out
// keep the page modified and are written by the next round. `explicit` is the user's own save
// (Ctrl+S), the only one that may write over a file that could not be read; it and a close
// (`overwrite`) may also write over a change of the file that the status has already shown.
// Gives how the last round ended (null when there was nothing to write).
function saveFile({ explicit = false, overwrite = explicit } = {}) {
  if (!currentFilePath || !isDirty) return Promise.resolve(null);
  if (loadFailed && !explicit) return Promise.resolve(null);
  if (saveInFlight) {
    // A running auto-save stops at a change already shown; the user's save then writes over it.
    if (!overwrite) return saveInFlight;
    return saveInFlight.then((outcome) => (outcome === HELD ? saveFile({ explicit, overwrite }) : outcome));
  }
  saveInFlight = (async () => {
    let outcome = null;
    try {
      while (currentFilePath && isDirty) {
        outcome = await writeOnce(overwrite);
        if (outcome !== WRITTEN) break;
      }
    } finally {
      saveInFlight = null;
    }
    return outcome;
  })();
  return saveInFlight;
}

// What the file holds now. Null when it cannot be read at all (missing, a folder, no access):
// the write then decides, re-creating a missing file or failing where the file cannot be reached.
async function textOnDisk() {
  try {
    return await bridge.invoke('read_file', { path: currentFilePath });
  } catch (error) {
    return String(error).includes('did not contain valid UTF-8') ? NOT_TEXT : null;
  }
}

async function writeOnce(overwrite) {
  const takenAt = editCount;
  const text = textarea.value;
  let content = text;
  if (isJsonPath(currentFilePath)) {
    try {
      content = await bridge.invoke('format_json_pretty', { content: text });
      // The formatted text replaces only the text it was made from, never newer typing.
      if (textarea.value === text && content !== text) showReformatted(text, content);
    } catch (error) {
      console.warn('JSON pretty formatting failed on save; saving raw content:', error);
      content = text;
    }
  }
  // Only what this page read or wrote last is written over: a file changed by another program,
  // or by another editor of the same file, is shown first. Read just before the write, and
  // compared whole: two saves of the same size within a second have the same size and time.
  if (!loadFailed) {
    const onDisk = await textOnDisk();
    if (onDisk !== null && onDisk !== diskText) {
      if (onDisk !== changeSeen) {
        changeSeen = onDisk;
        closeWarned = false;  // the status no longer says that a close discards
        updateStatus(CHANGED_ON_DISK);
        return CHANGED;
      }
      if (!overwrite) return HELD;
    }
  }
  try {
    await bridge.invoke('write_file', { path: currentFilePath, content });
  } catch (error) {
    failedAtEdit = editCount;
    closeWarned = false;  // the status no longer says that a close discards
    console.error('Failed to save file:', error);
    updateStatus('Error saving');
    return FAILED;
  }
  diskText = content;
  changeSeen = null;
  closeHeldByChange = false;
  loadFailed = false;
  if (editCount === takenAt) {
    isDirty = false;
    updateStatus('Saved');
  }
  if (previewWindow) bridge.invoke('refresh_preview', { window: previewWindow }).catch(() => {});
  return WRITTEN;
}

// Puts the re-formatted text in place of the text it was made from. Setting the value moves the
// caret to the end and drops the selection; both go back to the same place in the text, so the
// next key lands where the user left off. The scroll offset stays as it was.
function showReformatted(text, formatted) {
  const direction = textarea.selectionDirection;
  const place = placesAfterReformat(text, formatted);
  const start = place(textarea.selectionStart);
  const end = place(textarea.selectionEnd);
  textarea.value = formatted;
  textarea.setSelectionRange(start, end, direction);
}

// Re-formatting JSON changes white space only (keys already in order) or also a run in the middle
// (keys sorted, numbers or escapes rewritten). A position is kept by the characters that are not
// white space around it: it follows the same character before it, or, when it stands between
// white space and a character, that character after it. Characters past the changed run are
// counted from the end. Gives the function from a position in `before` to one in `after`.
function placesAfterReformat(before, after) {
  const isSpace = (c) => c === 32 || c === 10 || c === 13 || c === 9;
  const marks = (text) => {
    const at = [];
    for (let i = 0; i < text.length; i += 1) if (!isSpace(text.charCodeAt(i))) at.push(i);
    return at;
  };
  const old = marks(before);
  const now = marks(after);
  let head = 0;
  const shorter = Math.min(old.length, now.length);
  while (head < shorter && before.charCodeAt(old[head]) === after.charCodeAt(now[head])) head += 1;
  let tail = 0;
  while (tail < shorter - head &&
         before.charCodeAt(old[old.length - 1 - tail]) === after.charCodeAt(now[now.length - 1 - tail])) tail += 1;
  const counterpart = (i) => {
    if (i >= old.length - tail) return i + now.length - old.length;
    return Math.max(0, Math.min(i, now.length - tail - 1));
  };
  return (position) => {
    let low = 0;  // becomes the number of marks before the position
    let high = old.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (old[middle] < position) low = middle + 1; else high = middle;
    }
    const stickToNext = position > 0 && isSpace(before.charCodeAt(position - 1)) && low < old.length &&
      old[low] === position;
    if (now.length === 0) return 0;
    if (stickToNext) return now[counterpart(low)];
    if (low === 0) return 0;
    return now[counterpart(low - 1)] + 1;
  };
}

// The text cannot reach the file: there is none, it could not be read (no close writes over it),
// or a write of exactly this text failed.
function cannotWrite() {
  return !currentFilePath || loadFailed || (failedAtEdit === editCount && !saveInFlight);
}

// A close request that would discard unwritten text keeps the window the first time and says
// so; the next request discards.
function keepsUnwrittenText() {
  if (!isDirty || closeWarned) return false;
  closeWarned = true;
  // Nothing new to write: a pending auto-save would only fail again over the warning.
  cancelAutoSave();
  updateStatus(NOT_SAVED);
  return true;
}

async function closeEditor() {
  if (closing) return;
  closing = true;
  // The close writes the edits itself; a pending auto-save would only write them again.
  cancelAutoSave();
  // The file changed under the page: the window stays and says so; the next close writes.
  if (isDirty && !closeWarned && (await saveFile({ overwrite: true })) === CHANGED) {
    updateStatus(CHANGED_ON_CLOSE);
    closing = false;
    return;
  }
  // Still modified after the save: the text has not reached the file.
  if (keepsUnwrittenText()) {
    closing = false;
    return;
  }
  appWindow.close().catch((error) => {
    closing = false;
    console.error('Failed to close the window:', error);
  });
}

// The framework asks this before a close it did not start (the window manager's close button,
// Quit), and asks again while the page holds the window: a page still holding edits holds it
// while it writes them. Text that cannot be written keeps the window open: a returnValue text,
// as a browser page sets to have the user confirm leaving, ends the request, and the next close
// request is the confirmation.
function onBeforeUnload(event) {
  if (!isDirty) return;
  if (saveInFlight) {
    event.preventDefault();
    return;
  }
  if (closeHeldByChange) {
    // The save of this close found the file changed: the window stays; the next close writes.
    closeHeldByChange = false;
    event.returnValue = CHANGED_ON_CLOSE;
    return;
  }
  if (cannotWrite()) {
    if (keepsUnwrittenText()) event.returnValue = NOT_SAVED;
    return;
  }
  event.preventDefault();
  cancelAutoSave();
  saveFile({ overwrite: true }).then((outcome) => {
    if (outcome !== CHANGED) return;
    closeHeldByChange = true;
    updateStatus(CHANGED_ON_CLOSE);
  });
}

// ---- Undo and redo ----
function performEditAction(action) {
  try {
    document.execCommand(action);
  } catch (error) {
    // Nothing to undo or redo, or not editable: nothing happens.
  }
}

// ---- Linked scrolling ----
function updateLinkScrollButton() {
  linkScrollButton.classList.toggle('active', scrollLinkEnabled);
  linkScrollButton.setAttribute('aria-pressed', scrollLinkEnabled ? 'true' : 'false');
}

function getEditorLineHeight() {
  const style = getComputedStyle(textarea);
  const lineHeight = parsePx(style.lineHeight);
  if (lineHeight > 0) return lineHeight;
  const fromFont = 1.4 * parsePx(style.fontSize || '14');
  return fromFont > 0 ? fromFont : 18;
}

function getTopLineForEditor() {
  return Math.floor(textarea.scrollTop / getEditorLineHeight()) + 1;
}

// The page's own moves are not sent on to other windows.
function moveEditor(top) {
  ownScroll.move(textarea, top);
}

function scrollEditorToLine(line) {
  moveEditor((Math.max(1, line) - 1) * getEditorLineHeight());
}

// JSON goes by line, every other file by fraction.
const sendScrollPosition = oncePerFrame(() => {
  if (!currentFilePath) return;
  const json = isJsonPath(currentFilePath);
  const payload = {
    source: appWindow.label,
    file_path: currentFilePath,
    kind: json ? 'json' : 'markdown',
    line: json ? getTopLineForEditor() : null,
    percent: json ? null : scrollFraction(textarea),
  };
  bridge.invoke('broadcast_scroll_sync', { payload }).catch(() => {});
});

function onEditorScroll() {
  if (!currentFilePath || ownScroll.active || !scrollLinkEnabled) return;
  sendScrollPosition();
}

function onScrollSync(event) {
  const position = acceptedPosition(event && event.payload,
    { ownLabel: appWindow.label, filePath: currentFilePath, linkEnabled: scrollLinkEnabled });
  if (!position) return;
  if (isNumber(position.line)) {
    scrollEditorToLine(position.line);
  } else if (isNumber(position.percent)) {
    moveEditor(position.percent * scrollRange(textarea));
  }
}

function toggleScrollLink() {
  scrollLinkEnabled = !scrollLinkEnabled;
  updateLinkScrollButton();
  bridge.invoke('broadcast_scroll_link', { enabled: scrollLinkEnabled }).catch(() => {});
}

// ---- Find ----
function ensureFindOverlay() {
  if (findOverlay) return;
  ({ overlay: findOverlay, input: findInput, count: findCount } = buildFindOverlay({
    onPrevious: findPrevious, onNext: findNext, onClose: closeFindOverlay,
  }));
}

function performFind(query) {
  if (isBlankQuery(query)) {
    clearFindResults();
    return;
  }
  lastSearchQuery = query;
  findResults = [];
  currentFindIndex = -1;
  hideFindMark();
  findResults = findOccurrences(textarea.value, query);
  if (findResults.length > 0) {
    currentFindIndex = 0;
    highlightCurrentFind();
  }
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
  updateFindCount();
}

function findPrevious() {
  if (!findInput) return;
  if (findInput.value !== lastSearchQuery || findResults.length === 0) {
    performFind(findInput.value);
    return;
  }
  currentFindIndex = previousIndex(currentFindIndex, findResults.length);
  highlightCurrentFind();
  updateFindCount();
}

// The match is selected, and also drawn by the find layer: the text area paints its selection
// only while it has the focus, which the find input keeps. The match's line comes to the middle,
// its place measured in the wrapped text.
function highlightCurrentFind() {
  if (currentFindIndex < 0 || currentFindIndex >= findResults.length) return;
  const match = findResults[currentFindIndex];
  textarea.setSelectionRange(match.start, match.end);
  moveEditor(Math.max(0, showFindMark(match) - textarea.clientHeight / 2));
  followEditorScroll();
}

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
function showFindMark(match) {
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

function hideFindMark() {
  if (!findMark || !findMark.layer.classList.contains('show')) return;
  findMark.layer.classList.remove('show');
  findMark.before.data = '';
  findMark.mark.textContent = '';
  findMark.after.data = '';
}

function followEditorScroll() {
  if (!findMark || !findMark.layer.classList.contains('show')) return;
  findMark.copy.style.transform = `translate(${-textarea.scrollLeft}px, ${-textarea.scrollTop}px)`;
}

function clearFindResults() {
  hideFindMark();
  findResults = [];
  currentFindIndex = -1;
  updateFindCount();
}

function updateFindCount() {
  if (!findCount) return;
  findCount.textContent = countText(currentFindIndex, findResults.length);
}

function openFindOverlay() {
  ensureFindOverlay();
  findOverlay.classList.add('show');
  findVisible = true;
  if (textarea.value && textarea.selectionStart !== textarea.selectionEnd) {
    findInput.value = textarea.value.substring(textarea.selectionStart, textarea.selectionEnd);
  }
  findInput.focus();
  findInput.select();
}

function closeFindOverlay() {
  if (!findOverlay) return;
  findOverlay.classList.remove('show');
  findVisible = false;
  clearFindResults();
}

function toggleFindOverlay() {
  if (findVisible) closeFindOverlay(); else openFindOverlay();
}

// ---- Keys ----
async function requestPrint() {
  if (!previewWindow) return;
  try {
    await bridge.invoke('print_window', { window: previewWindow });
  } catch (error) {
    // The host may not print another window; nothing to show.
  }
}

function onKeyDown(event) {
  if (!(event.ctrlKey || event.metaKey)) return;
  const key = event.key;
  const lower = key.toLowerCase();
  let action = null;
  if (lower === 'f') action = openFindOverlay;
  else if (lower === 'p') action = requestPrint;
  else if (key === 's') action = () => saveFile({ explicit: true });
  else if (key === 'w') action = closeEditor;
  else if (key === 'l') action = () => linkScrollButton.click();
  else if (lower === 'z' && event.shiftKey) action = () => performEditAction('redo');
  else if (lower === 'z') action = () => performEditAction('undo');
  else if (lower === 'y') action = () => performEditAction('redo');
  if (!action) return;
  event.preventDefault();
  action();
}

// ---- Start-up ----
// The text area takes the focus whenever no other element of the page has it.
function focusTextarea() {
  const active = document.activeElement;
  if (!active || active === document.body) textarea.focus({ preventScroll: true });
}

document.addEventListener('DOMContentLoaded', async () => {
  // Attached before loading ends: the text area is editable from then on, also while the
  // preferences are still being read, and no key typed in that time may go unsaved.
  textarea.addEventListener('input', () => {
    markDirty();
    if (!loadFailed) scheduleAutoSave();
  });
  // Keys go to the text from the moment the window appears, not from the first click; the
  // loaded text then puts the caret at its end.
  focusTextarea();
  window.addEventListener('focus', focusTextarea);
  await initialize();
  closeButton.addEventListener('click', closeEditor);
  document.addEventListener('keydown', onKeyDown);
  textarea.addEventListener('scroll', onEditorScroll);
  bridge.listen('scroll-sync', onScrollSync)
    .catch((error) => console.error('Failed to listen for scroll positions:', error));
  bridge.listen('scroll-link-changed', (event) => {
    scrollLinkEnabled = Boolean(event.payload);
    updateLinkScrollButton();
  }).catch((error) => console.error('Failed to listen for scroll linking:', error));
  window.addEventListener('beforeunload', onBeforeUnload);
});

document.addEventListener('DOMContentLoaded', () => {
  linkScrollButton.addEventListener('click', toggleScrollLink);
  updateLinkScrollButton();
  findButton.addEventListener('click', toggleFindOverlay);
});

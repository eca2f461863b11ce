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

// Kept so that no typed text is lost or counted as saved by mistake:
let editCount = 0;            // input events so far; a write counts only if none came after it took its text
let saveInFlight = null;      // the running save (a promise); later requests join it
let loadFailed = false;       // the file could not be read: only an explicit save may write over it
let failedAtEdit = -1;        // editCount when a write last failed
let closing = false;
let closeWarned = false;      // a close kept the window for text it could not write; the next one discards

// The page's own elements, taken once.
const textarea = document.getElementById('editor-textarea');
const statusEl = document.getElementById('editor-status');
const closeButton = document.getElementById('close-btn');
const linkScrollButton = document.getElementById('link-scroll-btn');
const findButton = document.getElementById('find-btn');
let findCount = null;

const NOT_SAVED = 'Not saved: close again to discard';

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
// (Ctrl+S), the only one that may write over a file that could not be read.
function saveFile({ explicit = false } = {}) {
  if (!currentFilePath || !isDirty) return Promise.resolve();
  if (loadFailed && !explicit) return Promise.resolve();
  if (saveInFlight) return saveInFlight;
  saveInFlight = (async () => {
    try {
      while (currentFilePath && isDirty) {
        if (!(await writeOnce())) break;
      }
    } finally {
      saveInFlight = null;
    }
  })();
  return saveInFlight;
}

async function writeOnce() {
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
  try {
    await bridge.invoke('write_file', { path: currentFilePath, content });
  } catch (error) {
    failedAtEdit = editCount;
    closeWarned = false;  // the status no longer says that a close discards
    console.error('Failed to save file:', error);
    updateStatus('Error saving');
    return false;
  }
  loadFailed = false;
  if (editCount === takenAt) {
    isDirty = false;
    updateStatus('Saved');
  }
  if (previewWindow) bridge.invoke('refresh_preview', { window: previewWindow }).catch(() => {});
  return true;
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
  if (isDirty && !closeWarned) await saveFile();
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
  if (cannotWrite()) {
    if (keepsUnwrittenText()) event.returnValue = NOT_SAVED;
    return;
  }
  event.preventDefault();
  cancelAutoSave();
  saveFile();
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

function highlightCurrentFind() {
  if (currentFindIndex < 0 || currentFindIndex >= findResults.length) return;
  const match = findResults[currentFindIndex];
  textarea.setSelectionRange(match.start, match.end);
  let line = 1;
  for (let i = textarea.value.indexOf('\n'); i !== -1 && i < match.start; i = textarea.value.indexOf('\n', i + 1)) {
    line += 1;
  }
  moveEditor(Math.max(0, (line - 1) * getEditorLineHeight() - textarea.clientHeight / 2));
}

function clearFindResults() {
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
document.addEventListener('DOMContentLoaded', async () => {
  // Attached before loading ends: the text area is editable from then on, also while the
  // preferences are still being read, and no key typed in that time may go unsaved.
  textarea.addEventListener('input', () => {
    markDirty();
    if (!loadFailed) scheduleAutoSave();
  });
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

// The editor's file: loading it, saving it 700 ms after the last edit and on request, closing
// the window, the modified state, and the guards that keep typed text and other programs'
// changes of the file from being lost or written over unseen.

import { appWindow, invoke } from './host.js';
import { editorText, holdTyping, showReformatted, showText, showTheme, updateStatus } from './editor-view.js';

export let currentFilePath = null;
export let previewWindow = null;
let isDirty = false;
let saveTimeout = null;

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

export const isJsonPath = (path) => path.toLowerCase().endsWith('.json');

function markDirty() {
  editCount += 1;
  // New text voids a warning about the old: the next close tries to write it first.
  if (!isDirty || closeWarned) {
    isDirty = true;
    closeWarned = false;
    updateStatus('Modified');
  }
}

export async function initialize() {
  currentFilePath = typeof window.__INITIAL_FILE_PATH__ === 'string' ? window.__INITIAL_FILE_PATH__ : null;
  previewWindow = typeof window.__PREVIEW_WINDOW__ === 'string' ? window.__PREVIEW_WINDOW__ : null;

  if (currentFilePath !== null) {
    // Nothing typed while the file is read could be kept: the loaded text replaces it.
    holdTyping(true);
    try {
      let text = await invoke('read_file', { path: currentFilePath });
      diskText = text;
      if (isJsonPath(currentFilePath)) {
        try {
          text = await invoke('format_json_pretty', { content: text });
        } catch (error) {
          console.warn('JSON pretty formatting failed; showing raw:', error);
        }
      }
      showText(text);
      updateStatus('Loaded');
      const segments = currentFilePath.split(/[/\\]/);
      appWindow.setTitle('Tarnwick Editor - ' + segments[segments.length - 1])
        .catch((error) => console.error('Failed to set the title:', error));
    } catch (error) {
      loadFailed = true;
      console.error('Failed to load file:', error);
      updateStatus('Error loading file');
    } finally {
      holdTyping(false);
    }
  }

  try {
    const preferences = await invoke('get_preferences');
    showTheme(preferences.theme);
  } catch (error) {
    console.error('Failed to load preferences:', error);
  }
}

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
export function saveFile({ explicit = false, overwrite = explicit } = {}) {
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
    return await invoke('read_file', { path: currentFilePath });
  } catch (error) {
    return String(error).includes('did not contain valid UTF-8') ? NOT_TEXT : null;
  }
}

async function writeOnce(overwrite) {
  const takenAt = editCount;
  const text = editorText();
  let content = text;
  if (isJsonPath(currentFilePath)) {
    try {
      content = await invoke('format_json_pretty', { content: text });
      // The formatted text replaces only the text it was made from, never newer typing.
      if (editorText() === text && content !== text) showReformatted(text, content);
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
    await invoke('write_file', { path: currentFilePath, content });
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
  if (previewWindow) invoke('refresh_preview', { window: previewWindow }).catch(() => {});
  return WRITTEN;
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

export async function closeEditor() {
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
export function onBeforeUnload(event) {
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

// Every edit of the text area: the page is modified, and saves 700 ms after the last edit unless
// the file could not be read.
export function onTextInput() {
  markDirty();
  if (!loadFailed) scheduleAutoSave();
}

// The editor page: one text area for one file, saved 700 ms after the last edit, with linked
// scrolling to the viewer that opened it and find over the text. This module wires the page
// together: its start-up, the handlers of the toolbar and the host's events, and the keys; each
// job lives in a module of its own.

import { installConsoleFilter, invoke, listen } from './host.js';
import { openFindOverlay, toggleFindOverlay, useFindTarget } from './find.js';
import { findOccurrences, performEditAction } from './shared.js';
import {
  closeButton, editorText, findButton, hideFindMark, keepTextareaFocused, linkScrollButton, selectText,
  selectedEditorText, showTheme, textarea,
} from './editor-view.js';
import { closeEditor, initialize, onBeforeUnload, onTextInput, previewWindow, saveFile } from './editor-file.js';
import {
  onEditorScroll, onScrollLinkChanged, onScrollSync, scrollToMatch, toggleScrollLink, updateLinkScrollButton,
} from './editor-scroll.js';

installConsoleFilter();

listen('theme-changed', (event) => {
  if (typeof event.payload === 'string') showTheme(event.payload);
}).catch((error) => console.error('Failed to listen for theme changes:', error));

// Find searches the text area's value; the find layer draws the current match.
useFindTarget({
  collect: (query) => findOccurrences(editorText(), query),
  select: selectText,
  reveal: scrollToMatch,
  unmark: hideFindMark,
  selectedText: selectedEditorText,
  markTakesCaret: false,
});

// ---- Keys ----
async function requestPrint() {
  if (!previewWindow) return;
  try {
    await invoke('print_window', { window: previewWindow });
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
  else if (key === 'l') action = toggleScrollLink;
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
  textarea.addEventListener('input', onTextInput);
  keepTextareaFocused();
  await initialize();
  closeButton.addEventListener('click', closeEditor);
  document.addEventListener('keydown', onKeyDown);
  textarea.addEventListener('scroll', onEditorScroll);
  listen('scroll-sync', onScrollSync)
    .catch((error) => console.error('Failed to listen for scroll positions:', error));
  listen('scroll-link-changed', onScrollLinkChanged)
    .catch((error) => console.error('Failed to listen for scroll linking:', error));
  window.addEventListener('beforeunload', onBeforeUnload);
});

document.addEventListener('DOMContentLoaded', () => {
  linkScrollButton.addEventListener('click', toggleScrollLink);
  updateLinkScrollButton();
  findButton.addEventListener('click', toggleFindOverlay);
});

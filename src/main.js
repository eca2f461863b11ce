// The viewer page: shows one rendered file, keeps it current, and offers themes, find, Edit and
// linked scrolling. This module wires the page together: the start-up sequence, the handlers of
// the toolbar, the host's events and the keys; each job lives in a module of its own.

import { appWindow, installConsoleFilter, invoke, listen } from './host.js';
import { openFindOverlay, toggleFindOverlay, useFindTarget } from './find.js';
import { performEditAction } from './shared.js';
import {
  clearSelection, closeThemeMenuUnlessWithin, keepScrollerFocused, selectedText, showChangeBadge,
  toggleThemeMenu, view,
} from './viewer-view.js';
import {
  attachLinkInterceptor, collectMatches, openFile, openFromDialog, refreshFile, selectMatch, stopFileWatcher,
} from './viewer-document.js';
import { whenInsertionComplete } from './viewer-insertion.js';
import { applyTheme, darkScheme, loadPreferences, onColorSchemeChanged, onThemeChanged } from './viewer-theme.js';
import { openEditor, updateEditButtonState } from './viewer-edit.js';
import {
  attachPreviewScrollSync, onScrollLinkChanged, onScrollSync, scrollMatchIntoView, sendHeldScrollPosition,
} from './viewer-scroll.js';

installConsoleFilter();
window.refreshFile = refreshFile;
document.addEventListener('DOMContentLoaded', initialize);
window.addEventListener('beforeunload', stopFileWatcher);
keepScrollerFocused();

// Find searches the rendered document; the page's selection marks the current match.
useFindTarget({
  collect: collectMatches,
  select: selectMatch,
  reveal: scrollMatchIntoView,
  unmark: clearSelection,
  selectedText,
  markTakesCaret: true,
});
whenInsertionComplete(sendHeldScrollPosition);

async function initialize() {
  try {
    setupEventListeners();
    attachLinkInterceptor(view.content);
    await loadPreferences();
    updateEditButtonState();
    attachPreviewScrollSync();
    await listen('file-changed', () => showChangeBadge());
    await listen('theme-changed', (event) => onThemeChanged(event && event.payload));
    await listen('scroll-link-changed', (event) => onScrollLinkChanged(event && event.payload));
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

  document.addEventListener('click', (event) => closeThemeMenuUnlessWithin(event.target));

  document.addEventListener('keydown', onKeyDown);
  darkScheme.addEventListener('change', onColorSchemeChanged);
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

function createNewWindow() {
  invoke('create_new_window_command')
    .catch((error) => console.error('Failed to create new window:', error));
}

function closeWindow() {
  appWindow.close().catch((error) => console.error('Failed to close window:', error));
}

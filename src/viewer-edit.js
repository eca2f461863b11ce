// Edit in the viewer: an editor window beside it for the shown file, and the Edit button's state.

import { failureText, invoke, ownLabel } from './host.js';
import { setEditEnabled } from './viewer-view.js';
import { currentFilePath } from './viewer-document.js';

const EDITABLE_SUFFIXES = ['.md', '.markdown', '.txt', '.json', '.yaml', '.yml'];

function isEditableType(path) {
  const lower = String(path).toLowerCase();
  return EDITABLE_SUFFIXES.some((suffix) => lower.endsWith(suffix));
}

export async function openEditor() {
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

export async function updateEditButtonState() {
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
  setEditEnabled(enabled);
}

// Linked scrolling in the editor: the text area's place sent to the other windows of the same
// file (a JSON file by line, every other file by fraction) and taken from them, the link switch,
// and the page's own moves, which are never sent on.

import { invoke, ownLabel } from './host.js';
import {
  acceptedPosition, isNumber, oncePerFrame, programmaticScroller, scrollFraction, scrollRange,
} from './shared.js';
import { followEditorScroll, getEditorLineHeight, showFindMark, showScrollLink, textarea } from './editor-view.js';
import { currentFilePath, isJsonPath } from './editor-file.js';

const ownScroll = programmaticScroller();
let scrollLinkEnabled = true;

export function updateLinkScrollButton() {
  showScrollLink(scrollLinkEnabled);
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
    source: ownLabel,
    file_path: currentFilePath,
    kind: json ? 'json' : 'markdown',
    line: json ? getTopLineForEditor() : null,
    percent: json ? null : scrollFraction(textarea),
  };
  invoke('broadcast_scroll_sync', { payload }).catch(() => {});
});

export function onEditorScroll() {
  if (!currentFilePath || ownScroll.active || !scrollLinkEnabled) return;
  sendScrollPosition();
}

export function onScrollSync(event) {
  const position = acceptedPosition(event && event.payload,
    { ownLabel, filePath: currentFilePath, linkEnabled: scrollLinkEnabled });
  if (!position) return;
  if (isNumber(position.line)) {
    scrollEditorToLine(position.line);
  } else if (isNumber(position.percent)) {
    moveEditor(position.percent * scrollRange(textarea));
  }
}

export function toggleScrollLink() {
  scrollLinkEnabled = !scrollLinkEnabled;
  updateLinkScrollButton();
  invoke('broadcast_scroll_link', { enabled: scrollLinkEnabled }).catch(() => {});
}

export function onScrollLinkChanged(event) {
  scrollLinkEnabled = Boolean(event.payload);
  updateLinkScrollButton();
}

// A find match is drawn by the find layer (the text area paints its selection only while it has
// the focus, which the find input keeps), and its line comes to the middle, its place measured in
// the wrapped text.
export function scrollToMatch(match) {
  moveEditor(Math.max(0, showFindMark(match) - textarea.clientHeight / 2));
  followEditorScroll();
}

// The viewer's document: opening a file, rendering it through the host, refreshing it, having
// the host watch it, the links in it, and what find searches in it.

import { appWindow, failureText, invoke, opener, ownLabel } from './host.js';
import { refreshActiveSearch } from './find.js';
import { eachOccurrence } from './shared.js';
import { contentEl, errorBlock, hideChangeBadge, markContentKind, selectRange, view } from './viewer-view.js';
import { dropInsertion, finishInsertion, replaceContent } from './viewer-insertion.js';
import { currentTheme } from './viewer-theme.js';
import { updateEditButtonState } from './viewer-edit.js';
import { getTopLineForPreview, scrollToAnchor, scrollToStart } from './viewer-scroll.js';

export let currentFilePath = null;
export let currentKind = 'markdown';

function kindOf(path) {
  const lower = path.toLowerCase();
  if (lower.endsWith('.json')) return 'json';
  if (lower.endsWith('.yaml') || lower.endsWith('.yml')) return 'yaml';
  if (lower.endsWith('.txt')) return 'txt';
  return 'markdown';
}

// The dialog's own failure ends the opening quietly; it is not a failure of the shown file.
export function openFromDialog() {
  openFile().catch((error) => console.error('Failed to open file dialog:', error));
}

export async function openFile(filePath) {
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
    markContentKind(kind);
    if (content.innerHTML !== html) {
      // A reload puts in only what changed, at once, so that the anchor finds its place in the
      // whole document; a new document goes in top first.
      replaceContent(content, html, { topFirst: !anchor });
      refreshActiveSearch();
    }
    // Another file starts at its top, not at the offset the previous one was scrolled to.
    if (anotherFile) scrollToStart();
    attachLinkInterceptor(content);
    updateEditButtonState();

    if (anchor) scrollToAnchor(anchor);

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

export async function refreshFile() {
  if (!currentFilePath) return;
  await openFile(currentFilePath);
  hideChangeBadge();
}

async function startFileWatcher() {
  if (!currentFilePath) return;
  try {
    await invoke('start_file_watcher', { filePath: currentFilePath, windowLabel: ownLabel });
  } catch (error) {
    console.error('Failed to start file watcher:', error);
  }
}

export function stopFileWatcher() {
  invoke('stop_file_watcher', { windowLabel: ownLabel })
    .catch((error) => console.error('Failed to stop file watcher:', error));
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

export function attachLinkInterceptor(element) {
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
    opener.openUrl(href).catch((error) => console.error('Failed to open external link:', error));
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

// ---- What find searches ----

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

// Every match in the text nodes of the whole document, in document order.
export function collectMatches(query) {
  finishInsertion();
  const results = new MatchList();
  const walker = document.createTreeWalker(view.content, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    eachOccurrence(node.nodeValue, query, (start, end) => results.push(node, start, end));
  }
  return results;
}

// The page's selection is the mark: nothing is inserted into the document.
export function selectMatch(match) {
  selectRange(match.node, match.start, match.end);
}

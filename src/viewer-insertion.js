// The rendered document going into the content element: a reload puts in only the run that
// changed, and a long new document goes in top first, the rest in the frames after it.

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

// ---- What waits for the whole document ----

// A Markdown scroll position is a fraction of the whole document: one taken while the rest is
// still going in is held back and sent once all of it is in, by what linked scrolling gives.
let sendWhenComplete = false;
let sendHeldPosition = () => {};

function insertionComplete() {
  if (!sendWhenComplete) return;
  sendWhenComplete = false;
  sendHeldPosition();
}

function whenInsertionComplete(send) {
  sendHeldPosition = send;
}

function holdPositionUntilComplete() {
  sendWhenComplete = true;
}

function dropHeldPosition() {
  sendWhenComplete = false;
}

export {
  dropHeldPosition, dropInsertion, finishInsertion, hasPending, holdPositionUntilComplete, replaceContent,
  whenInsertionComplete,
};

// Long documents whose bulk is one block, in the real program (WebKitGTK under Xvfb, driven
// through WebKitWebDriver): one long Markdown paragraph, JSON pretty and minified (both shown as
// one highlighted `pre`), a long text file (one `pre` of one text node) and, for contrast, as
// much Markdown in separate paragraphs. For each: the time from starting the program to the first
// painted view and to the whole document, and the longest frame meanwhile (the longest the window
// did not answer), beside a three-line file started in the same run; then, in the same page, the
// same fragment put in at once (parse, style, layout, paint), and in a bare WebKitGTK page (a
// blank frame over the program's page: empty body, no stylesheet, no script).
// Usage: xvfb-run -a node tests/e2e/bench/long_blocks.mjs BUILD_DIR
//   SCALE=0.25     every size times this (a quick run)
//   SHAPES=a,b     only the shapes whose names are listed (names as printed)
//   CAP=300        seconds after which a document still going in is given up, its share reported
//   RUNS=1         starts of the program per shape (medians)
//   BARE=0         leave out the bare page
//   WAYS=1         also, in the same page, the ways the rest of a document can follow its top
//   FIND=x         also, on the text files, a search for `x` (one letter: a match nearly every few
//                  characters), to the count shown, with the web processes' peak memory meanwhile
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Driver, ProgramRun, until } from '../webdriver.mjs';

const build = resolve(process.argv[2] || 'build-dev');
const program = join(build, 'app', 'tarnwick');
const launcher = resolve(new URL('../driven_program.sh', import.meta.url).pathname);
const SCALE = Number(process.env.SCALE || 1);
const CAP = Number(process.env.CAP || 300) * 1000;
const RUNS = Number(process.env.RUNS || 1);
const BARE = process.env.BARE !== '0';
const WAYS = process.env.WAYS === '1';
const FIND = process.env.FIND || '';
const ONLY = process.env.SHAPES ? process.env.SHAPES.split(',') : null;
const MiB = 1024 * 1024;
const SENTINEL = 'the-end-of-the-file';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// Driver calls that wait for a whole long document, or for one long task in it.
const LONG = CAP + 600000;

// One paragraph of `size` bytes: short lines (soft breaks) of words with some emphasis and code.
function paragraph(size) {
  const lines = [];
  let n = 0;
  for (let i = 0; n < size; ++i) {
    const line = i % 7 === 3 ? `sentence ${i} with *emphasis* and \`code\` in the one long paragraph`
      : `sentence ${i} of the one long paragraph that goes on and on`;
    lines.push(line);
    n += line.length + 1;
  }
  return `${lines.join('\n')}\n${SENTINEL}\n`;
}

// One paragraph whose every line has emphasis and code: some six times the elements.
function denseParagraph(size) {
  const lines = [];
  let n = 0;
  for (let i = 0; n < size; ++i) {
    const line = `Sentence ${i} of the *one* long paragraph, with \`code\` now and then.`;
    lines.push(line);
    n += line.length + 1;
  }
  return `${lines.join('\n')}\n${SENTINEL}\n`;
}

function paragraphs(size) {
  const parts = [];
  let n = 0;
  for (let i = 0; n < size; ++i) {
    const part = `Paragraph ${i} of many, with *emphasis*, \`code\` and a [link](https://example.com/${i}).\n\n`;
    parts.push(part);
    n += part.length;
  }
  return `${parts.join('')}${SENTINEL}\n`;
}

// A JSON object of about `size` bytes as written (pretty with two spaces, or minified); the
// program shows both pretty, with the keys sorted, so the sentinel's key sorts last.
function json(size, pretty) {
  const items = [];
  let n = 0;
  for (let i = 0; n < size; ++i) {
    const item = { id: i, name: `item-${i}`, tags: ['alpha', 'beta'], price: i * 1.25, active: i % 2 === 0,
      nested: { x: i, label: 'a label' } };
    items.push(item);
    n += (pretty ? JSON.stringify(item, null, 2).length + 4 : JSON.stringify(item).length + 1);
  }
  const doc = { items, zz_end: SENTINEL };
  return pretty ? JSON.stringify(doc, null, 2) : JSON.stringify(doc);
}

function text(size) {
  const lines = [];
  let n = 0;
  for (let i = 0; n < size; ++i) {
    const line = `2026-01-01 12:00:${String(i % 60).padStart(2, '0')} status installed libfoo${i}:amd64 1.${i} <&>`;
    lines.push(line);
    n += line.length + 1;
  }
  return `${lines.join('\n')}\n${SENTINEL}\n`;
}

const SHAPES = [
  ['paragraph-1M', 'para1.md', () => paragraph(1 * MiB * SCALE)],
  ['paragraph-2M', 'para2.md', () => paragraph(2 * MiB * SCALE)],
  ['paragraph-dense-1M', 'dense1.md', () => denseParagraph(1 * MiB * SCALE)],
  ['json-pretty-1M', 'pretty1.json', () => json(1 * MiB * SCALE, true)],
  ['json-pretty-2M', 'pretty2.json', () => json(2 * MiB * SCALE, true)],
  ['json-minified-1M', 'min1.json', () => json(1 * MiB * SCALE, false)],
  ['json-minified-2M', 'min2.json', () => json(2 * MiB * SCALE, false)],
  // Just below the 16 MiB the program opens.
  ['text-16M', 'log16.txt', () => text(16 * MiB * SCALE - 1024)],
  ['paragraphs-16M', 'paras16.md', () => paragraphs(16 * MiB * SCALE - 1024)],
];

// In the page: the epoch times of the first frame drawn with the document in and of the frame
// drawn once its end is in, and the frames meanwhile. The end is looked for in the last 200
// characters of text only (walking back from the last node), so that the check costs nothing
// beside a frame of a long document.
const TAIL = `(root) => {
  let node = root;
  while (node.lastChild) node = node.lastChild;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  let tail = '';
  if (node.nodeType === Node.TEXT_NODE) { walker.currentNode = node; tail = node.data.slice(-200); }
  else { walker.currentNode = node; }
  while (tail.length < 200) {
    const previous = walker.previousNode();
    if (!previous) break;
    tail = previous.data.slice(-200) + tail;
  }
  return tail;
}`;

const VIEW = `(async () => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const tail = ${TAIL};
  const content = document.getElementById('markdown-content');
  while (content.querySelector('.welcome-message')) await new Promise((r) => setTimeout(r, 5));
  await frame();
  const first = performance.timeOrigin + performance.now();
  const start = performance.now();
  let longest = 0;
  let frames = 0;
  let stalls = 0;      // frames of more than 100 ms
  let stalled = 0;     // the time spent in them
  let last = performance.now();
  let capped = false;
  while (!tail(content).includes(${JSON.stringify(SENTINEL)})) {
    await frame();
    const gap = performance.now() - last;
    last = performance.now();
    frames += 1;
    longest = Math.max(longest, gap);
    if (gap > 100) { stalls += 1; stalled += gap; }
    if (performance.now() - start > ${CAP}) { capped = true; break; }
  }
  await frame();
  const whole = performance.timeOrigin + performance.now();
  return { first, whole, longest, frames, stalls, stalled, capped, textIn: capped ? content.textContent.length : 0 };
})()`;

// In the same page, once the document is in: the fragment (from the render cache) put in at once
// in place of the content's children, timed by stage: parsed in a template, in the document with
// its style computed, laid out, painted (two frames later).
const ONE_PIECE = (path) => `(async () => {
  const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const content = document.getElementById('markdown-content');
  const html = await window.__TARNWICK__.invoke('render_file_to_html', { path: ${JSON.stringify(path)},
    theme: document.documentElement.getAttribute('data-theme') || 'system' });
  const length = content.textContent.length;
  content.replaceChildren();
  await painted();
  const t0 = performance.now();
  const template = document.createElement('template');
  template.innerHTML = html;
  const t1 = performance.now();
  content.replaceChildren(template.content);
  getComputedStyle(content.lastElementChild || content).color;
  const t2 = performance.now();
  content.offsetHeight;
  const t3 = performance.now();
  await painted();
  const t4 = performance.now();
  return { html: html.length, text: length, parse: t1 - t0, style: t2 - t1, layout: t3 - t2, paint: t4 - t3, total: t4 - t0,
    elements: content.getElementsByTagName('*').length };
})()`;

// The host's rendering of the same text under another name (so that the render cache misses):
// what the document waits for before any of it can go in, either way.
const RENDER = (path) => `(async () => {
  const t0 = performance.now();
  await window.__TARNWICK__.invoke('render_file_to_html', { path: ${JSON.stringify(path)},
    theme: document.documentElement.getAttribute('data-theme') || 'system' });
  return performance.now() - t0;
})()`;

// The bare WebKitGTK page: a blank frame covering the program's page, whose document is taken
// out of the layout meanwhile; the fragment goes in with one innerHTML assignment, to the second
// frame after it.
const BARE_PAGE = (path) => `(async () => {
  const html = await window.__TARNWICK__.invoke('render_file_to_html', { path: ${JSON.stringify(path)},
    theme: document.documentElement.getAttribute('data-theme') || 'system' });
  const wrapper = document.querySelector('.content-wrapper');
  wrapper.style.display = 'none';
  document.getElementById('markdown-content').replaceChildren();
  const frame = document.createElement('iframe');
  frame.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;border:0;background:#fff;z-index:5000';
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  doc.open(); doc.write('<!doctype html><html><body></body></html>'); doc.close();
  const painted = () => new Promise((r) => doc.defaultView.requestAnimationFrame(() => doc.defaultView.requestAnimationFrame(r)));
  try {
    await painted();
    const t0 = performance.now();
    doc.body.innerHTML = html;
    await painted();
    return performance.now() - t0;
  } finally {
    frame.remove();
    wrapper.style.display = '';
  }
})()`;

// In the same page: the top of the fragment shown (its first 24 K characters of text, as the
// viewer cuts it), then the rest put in one of three ways, each to the frame painted after it:
// - "append": the rest of each element still open at the top's end appended to it in one task,
//   the blocks after it too (the document's tree grows where it stands);
// - "replace": the open top-level block replaced by its whole counterpart, the blocks after it
//   appended, in one task (the block goes in fresh, as in one piece);
// - "parts": the rest of the open block appended 256 K characters of text per task, as before.
// Each gives the longest task (with its style and layout forced, so it is counted in the task).
const WAYS_SCRIPT = (path, way) => `(async () => {
  const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const content = document.getElementById('markdown-content');
  const html = await window.__TARNWICK__.invoke('render_file_to_html', { path: ${JSON.stringify(path)},
    theme: document.documentElement.getAttribute('data-theme') || 'system' });
  const parse = () => { const t = document.createElement('template'); t.innerHTML = html; return t.content; };
  const cutAfterText = ${cutAfterText.toString()};
  const restAfterTop = ${restAfterTop.toString()};
  const top = parse();
  cutAfterText(top, 24 * 1024);
  content.replaceChildren(top);
  await painted();
  const whole = parse();
  const rest = restAfterTop(content, whole);
  if (!rest) return { way: '${way}', error: 'the top is not the start of the fragment' };
  const tasks = [];
  // Each task with its stages: the change of the document, its style, its layout.
  const stages = { dom: 0, style: 0, layout: 0 };
  const task = (body) => {
    const t0 = performance.now();
    body();
    const t1 = performance.now();
    getComputedStyle(content.lastElementChild || content).color;
    const t2 = performance.now();
    content.offsetHeight;
    const t3 = performance.now();
    stages.dom += t1 - t0; stages.style += t2 - t1; stages.layout += t3 - t2;
    tasks.push(t3 - t0);
  };
  const t0 = performance.now();
  if ('${way}' === 'replace') {
    task(() => {
      const open = content.lastChild;
      const theirs = whole.childNodes[content.childNodes.length - 1];
      const after = [...whole.childNodes].slice(content.childNodes.length);
      content.replaceChild(theirs, open);
      const part = document.createDocumentFragment();
      for (const n of after) part.appendChild(n);
      content.appendChild(part);
    });
  } else if ('${way}' === 'append') {
    task(() => {
      for (const step of rest) {
        if (step.text) step.text.appendData(step.data);
        else {
          const part = document.createDocumentFragment();
          for (const n of step.nodes) part.appendChild(n);
          step.parent.appendChild(part);
        }
      }
    });
  } else {
    for (const step of rest) {
      if (step.text) {
        for (let i = 0; i < step.data.length; i += 256 * 1024) {
          task(() => step.text.appendData(step.data.slice(i, i + 256 * 1024)));
          await painted();
          if (performance.now() - t0 > ${CAP}) return { way: 'parts', capped: true, total: performance.now() - t0, longest: Math.max(...tasks), tasks: tasks.length, stages };
        }
        continue;
      }
      while (step.nodes.length > 0) {
        task(() => {
          let left = 256 * 1024;
          const part = document.createDocumentFragment();
          while (step.nodes.length > 0 && left > 0) { const n = step.nodes.shift(); left -= n.textContent.length; part.appendChild(n); }
          step.parent.appendChild(part);
        });
        await painted();
        if (performance.now() - t0 > ${CAP}) break;
      }
      if (performance.now() - t0 > ${CAP}) return { way: 'parts', capped: true, total: performance.now() - t0, longest: Math.max(...tasks), tasks: tasks.length, stages };
    }
  }
  await painted();
  return { way: '${way}', total: performance.now() - t0, longest: Math.max(...tasks), tasks: tasks.length, stages };
})()`;

// The viewer's own cut and its walk over the open elements, as the bench's strategies use them.
function cutAfterText(root, budget) {
  let node = root;
  let left = budget;
  while (node) {
    let crossing = null;
    for (let child = node.firstChild; child; child = child.nextSibling) {
      const size = child.textContent.length;
      if (size > left) { crossing = child; break; }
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

function restAfterTop(shown, whole) {
  const rest = [];
  for (;;) {
    const count = shown.childNodes.length;
    const theirs = whole.childNodes;
    const after = Array.prototype.slice.call(theirs, count);
    if (after.length > 0) rest.unshift({ parent: shown, nodes: after });
    if (count === 0) return rest;
    const mine = shown.lastChild;
    const counterpart = theirs[count - 1];
    if (mine.nodeType === Node.TEXT_NODE) {
      if (counterpart.data.length > mine.data.length) rest.unshift({ text: mine, data: counterpart.data.slice(mine.data.length) });
      return rest;
    }
    if (mine.nodeType !== Node.ELEMENT_NODE) return rest;
    shown = mine;
    whole = counterpart;
  }
}

// Find through the overlay's Next button, to the frame drawn once the count is shown.
const FIND_SCRIPT = (query) => `(async () => {
  document.getElementById('find-btn').click();
  const input = document.getElementById('find-input');
  input.value = ${JSON.stringify(query)};
  const count = document.getElementById('find-count');
  count.textContent = '';
  const t0 = performance.now();
  document.getElementById('find-next').click();
  while (!count.textContent) await new Promise((r) => setTimeout(r, 10));
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  return { ms: performance.now() - t0, count: count.textContent };
})()`;

// The peak resident memory of each process, reset first when `reset` (kB).
function peaks(pids, reset) {
  const out = {};
  for (const pid of pids) {
    try {
      if (reset) writeFileSync(`/proc/${pid}/clear_refs`, '5');
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      out[pid] = { name: /Name:\s*(\S+)/.exec(status)[1], hwm: Number(/VmHWM:\s*(\d+)/.exec(status)[1]), rss: Number(/VmRSS:\s*(\d+)/.exec(status)[1]) };
    } catch { /* gone */ }
  }
  return out;
}

function processesOf(run) {
  try {
    const root = Number(readFileSync(run.pidFile, 'utf8'));
    const parents = new Map();
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
        parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      } catch { /* gone */ }
    }
    const pids = [root];
    for (let i = 0; i < pids.length; ++i) for (const [pid, parent] of parents) if (parent === pids[i]) pids.push(pid);
    return pids;
  } catch {
    return [];
  }
}

const s = (ms) => (ms / 1000).toFixed(2);

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'tarnwick-long-blocks-'));
  mkdirSync(join(home, 'data'));
  const small = { label: 'three-line Markdown', name: 'small.md', text: () => `# Small\n\nA short file.\n${SENTINEL}\n`, small: true };
  const shapes = [small, ...SHAPES.filter(([label]) => !ONLY || ONLY.includes(label))
    .map(([label, name, text]) => ({ label, name, text }))];
  for (const f of shapes) {
    f.path = join(home, f.name);
    const body = f.text();
    f.bytes = Buffer.byteLength(body);
    writeFileSync(f.path, body);
    f.copy = join(home, `copy-${f.name}`);
    writeFileSync(f.copy, body);
    Object.assign(f, { first: [], whole: [], longest: [], stalls: [], stalled: [], capped: false, piece: [], bare: [], render: [] });
  }
  const driver = await Driver.start({ TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data') });
  try {
    for (let r = 0; r < RUNS; ++r) {
      for (const f of shapes) {
        const run = new ProgramRun(driver, launcher, home, [f.path]);
        const t0 = Date.now();
        await run.start();
        try {
          await run.driven.call('POST', '/timeouts', { script: LONG });
          const view = await run.driven.inPage(VIEW, LONG);
          if (!view.ok) throw new Error(view.error);
          const v = view.value;
          f.first.push(v.first - t0);
          f.whole.push(v.whole - t0);
          f.longest.push(v.longest);
          f.stalls.push(v.stalls);
          f.stalled.push(v.stalled);
          if (v.capped) f.capped = { after: v.whole - t0, textIn: v.textIn };
          console.log(`  ${f.label}: first view ${s(v.first - t0)} s, ${v.capped ? 'given up' : 'whole'} ${s(v.whole - t0)} s, ` +
            `longest frame ${s(v.longest)} s, ${v.frames} frames, ${v.stalls} over 100 ms (${s(v.stalled)} s)`);
          if (f.small) continue;
          const render = await run.driven.inPage(RENDER(f.copy), LONG);
          if (!render.ok) throw new Error(render.error);
          f.render.push(render.value);
          const piece = await run.driven.inPage(ONE_PIECE(f.path), LONG);
          if (!piece.ok) throw new Error(piece.error);
          const p = piece.value;
          f.piece.push(p);
          f.html = p.html;
          f.elements = p.elements;
          if (f.capped) f.capped.share = f.capped.textIn / p.text;
          console.log(`    rendering ${s(render.value)} s; one piece in the same page: ${s(p.total)} s (parse ${s(p.parse)}, style ${s(p.style)}, layout ${s(p.layout)}, paint ${s(p.paint)}); ` +
            `${(p.html / MiB).toFixed(1)} MiB of HTML, ${p.elements} elements`);
          if (FIND && f.name.endsWith('.txt')) {
            const pids = processesOf(run);
            const before = peaks(pids, true);
            const found = await run.driven.inPage(FIND_SCRIPT(FIND), LONG);
            if (!found.ok) throw new Error(found.error);
            const after = peaks(pids, false);
            const web = Object.entries(after).filter(([, p]) => /WebKitWeb/.test(p.name))
              .map(([pid, p]) => `${p.name} ${(before[pid].rss / 1024).toFixed(0)} MB before, peak ${(p.hwm / 1024).toFixed(0)} MB, ${(p.rss / 1024).toFixed(0)} MB after`);
            console.log(`    Find "${FIND}": ${s(found.value.ms)} s to the count ${found.value.count}; ${web.join('; ')}`);
          }
          if (WAYS) {
            for (const way of ['replace', 'append', 'parts']) {
              const answer = await run.driven.inPage(WAYS_SCRIPT(f.path, way), LONG);
              if (!answer.ok) throw new Error(answer.error);
              const w = answer.value;
              console.log(`    rest after the top, ${way}: ${w.error || `${s(w.total)} s${w.capped ? ' (given up)' : ''}, ${w.tasks} tasks, longest ${s(w.longest)} s (document ${s(w.stages.dom)}, style ${s(w.stages.style)}, layout ${s(w.stages.layout)} in all)`}`);
            }
          }
          if (BARE) {
            const bare = await run.driven.inPage(BARE_PAGE(f.path), LONG);
            if (!bare.ok) throw new Error(bare.error);
            f.bare.push(bare.value);
            console.log(`    bare WebKitGTK page: ${s(bare.value)} s`);
          }
        } finally {
          const pids = processesOf(run);
          await run.end();
          await until('the program to end', () => pids.every((p) => !existsSync(`/proc/${p}`)), 60000);
        }
      }
    }
    const base = median(small.first);
    console.log(`\nMedians of ${RUNS} (SCALE=${SCALE}); first view beside the three-line file's ${s(base)} s. ` +
      'One piece from the start: the three-line file\'s first view + the rendering + the fragment put in at once in the same page.');
    console.log('| document | source | HTML | first view | whole | longest frame | rendering | one piece in the page (parse/style/layout/paint) | one piece from the start | whole ÷ that | bare page |');
    console.log('|---|---|---|---|---|---|---|---|---|---|---|');
    for (const f of shapes.slice(1)) {
      const p = f.piece.length ? {
        total: median(f.piece.map((x) => x.total)), parse: median(f.piece.map((x) => x.parse)), style: median(f.piece.map((x) => x.style)),
        layout: median(f.piece.map((x) => x.layout)), paint: median(f.piece.map((x) => x.paint)),
      } : null;
      const whole = f.capped ? `${(100 * (f.capped.share || 0)).toFixed(0)} % after ${s(f.capped.after)} s` : `${s(median(f.whole))} s`;
      const render = f.render.length ? median(f.render) : 0;
      const fromStart = p ? base + render + p.total : 0;
      const ratio = p && !f.capped ? (median(f.whole) / fromStart).toFixed(2) : '—';
      console.log(`| ${f.label} | ${(f.bytes / MiB).toFixed(2)} MiB | ${f.html ? (f.html / MiB).toFixed(1) : '?'} MiB | ${s(median(f.first))} s (${(median(f.first) / base).toFixed(1)}×) | ${whole} | ` +
        `${s(median(f.longest))} s | ${s(render)} s | ${p ? `${s(p.total)} s (${s(p.parse)}/${s(p.style)}/${s(p.layout)}/${s(p.paint)})` : '—'} | ` +
        `${p ? `${s(fromStart)} s` : '—'} | ${ratio} | ` +
        `${f.bare.length ? `${s(median(f.bare))} s` : '—'} |`);
    }
  } finally {
    driver.stop();
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
    } catch {
      // a program still ending may write into its data folder meanwhile
    }
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});

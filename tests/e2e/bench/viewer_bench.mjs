// The viewer page in the real program (WebKitGTK under Xvfb, driven through WebKitWebDriver):
// a 1 MB Markdown file with 20 fences and a 4 MB JSON file from openFile to the document painted,
// a theme switch, and a find over the 1 MB document, each beside a peer measured in the same run:
// the same fragment put into a bare element of the same page, a bare attribute flip, and a plain
// scan of the same text. Medians of several runs; timed inside the page with performance.now().
// Usage: node tests/e2e/bench/viewer_bench.mjs BUILD_DIR  (needs xvfb-run around it)
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Driver, until } from '../webdriver.mjs';

const build = resolve(process.argv[2] || 'build-dev');
const program = join(build, 'app', 'tarnwick');
const launcher = resolve(new URL('../driven_program.sh', import.meta.url).pathname);
const RUNS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function markdownDocument() {
  const fences = [
    ['python', 'def handler(event, context):\n    total = sum(x * 2 for x in range(10))\n    return {"status": 200, "total": total}\n'],
    ['cpp', '#include <vector>\nint main() {\n  std::vector<int> v{1, 2, 3};\n  for (int x : v) { x *= 2; }\n  return 0;\n}\n'],
    ['javascript', 'export async function load(url) {\n  const res = await fetch(url);\n  return res.ok ? res.json() : null;\n}\n'],
    ['rust', 'fn main() {\n    let names = vec!["a", "b"];\n    for n in &names { println!("{n}"); }\n}\n'],
  ];
  const para = 'Tarnwick renders **Markdown** with *emphasis*, `inline code`, [links](https://example.com) ' +
    'and ~~strikethrough~~ text, wrapped over several lines of a README-like document.\n\n';
  const parts = [];
  let size = 0;
  let fence = 0;
  const target = 1024 * 1024;
  while (size < target) {
    let chunk = `## Section ${parts.length}\n\n` + para.repeat(8) + '- one item\n- another item\n\n';
    if (fence < 20 && size > (fence * target) / 20) {
      const [lang, code] = fences[fence % 4];
      chunk += '```' + lang + '\n' + code.repeat(5) + '```\n\n';
      fence += 1;
    }
    parts.push(chunk);
    size += chunk.length;
  }
  return parts.join('');
}

function jsonDocument() {
  const items = [];
  let size = 0;
  for (let i = 0; size < 4 * 1024 * 1024; ++i) {
    const item = { id: i, name: `item-${i}`, tags: ['alpha', 'beta', 'gamma'], price: i * 1.25, active: i % 2 === 0,
      nested: { x: i, y: -i, label: 'a moderately long label text' } };
    items.push(item);
    size += JSON.stringify(item, null, 2).length + 8;
  }
  return JSON.stringify({ items }, null, 2);
}

// Long enough for a multi-megabyte fragment to be laid out on a loaded machine.
const LONG = 300000;
let session;
async function inPage(expression) {
  const answer = await session.inPage(expression, LONG);
  if (!answer.ok) throw new Error(answer.error);
  return answer.value;
}

const PAINTED = 'new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))';

// openFile of the shown file with the content cleared first, so the fragment is put in again.
const OPEN = `(async () => {
  const content = document.getElementById('markdown-content');
  content.replaceChildren();
  await ${PAINTED};
  const t0 = performance.now();
  await window.refreshFile();
  await ${PAINTED};
  return performance.now() - t0;
})()`;

// The host's part alone: the same call through the bridge.
const INVOKE = (path, theme) => `(async () => {
  const t0 = performance.now();
  const html = await __TARNWICK__.invoke('render_file_to_html', { path: ${JSON.stringify(path)}, theme: ${JSON.stringify(theme)} });
  return { ms: performance.now() - t0, bytes: html.length };
})()`;

// The peer: the same fragment into a bare element of the same web view.
const PEER_INSERT = (path, theme) => `(async () => {
  const html = await __TARNWICK__.invoke('render_file_to_html', { path: ${JSON.stringify(path)}, theme: ${JSON.stringify(theme)} });
  document.querySelector('.content-wrapper').style.display = 'none';
  const bare = document.createElement('div');
  document.body.appendChild(bare);
  await ${PAINTED};
  const t0 = performance.now();
  bare.innerHTML = html;
  await ${PAINTED};
  const ms = performance.now() - t0;
  bare.remove();
  document.querySelector('.content-wrapper').style.display = '';
  return ms;
})()`;

const THEME = (theme) => `(async () => {
  const content = document.getElementById('markdown-content');
  const first = content.firstElementChild;
  const sheetText = () => [...document.adoptedStyleSheets].map((s) => [...s.cssRules].map((r) => r.cssText).join('')).join('');
  const before = sheetText();
  const t0 = performance.now();
  document.querySelector('.theme-option[data-theme="${theme}"]').click();
  while (sheetText() === before) await new Promise((r) => setTimeout(r, 0));
  await ${PAINTED};
  const ms = performance.now() - t0;
  if (document.getElementById('markdown-content') !== content || content.firstElementChild !== first) {
    throw new Error('a theme switch replaced the document');
  }
  document.getElementById('theme-menu').classList.remove('show');
  return ms;
})()`;

const PEER_THEME = (theme) => `(async () => {
  const t0 = performance.now();
  document.documentElement.setAttribute('data-theme', '${theme}');
  await ${PAINTED};
  return performance.now() - t0;
})()`;

const FIND = (query) => `(async () => {
  if (!document.querySelector('.find-overlay.show')) document.getElementById('find-btn').click();
  const input = document.getElementById('find-input');
  input.value = ${JSON.stringify(query)};
  const t0 = performance.now();
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  const ms = performance.now() - t0;
  const count = document.getElementById('find-count').textContent;
  input.value = '';
  input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  return { ms, count };
})()`;

const PEER_FIND = (query) => `(async () => {
  const t0 = performance.now();
  const text = document.getElementById('markdown-content').textContent.toLowerCase();
  const needle = ${JSON.stringify(query)}.toLowerCase();
  let n = 0;
  for (let i = text.indexOf(needle); i >= 0; i = text.indexOf(needle, i + 1)) n++;
  return { ms: performance.now() - t0, count: n };
})()`;

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'tarnwick-viewer-bench-'));
  mkdirSync(join(home, 'data'));
  const md = join(home, 'big.md');
  const json = join(home, 'big.json');
  writeFileSync(md, markdownDocument());
  writeFileSync(json, jsonDocument());
  const driver = await Driver.start({ TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data') });
  try {
    session = await driver.session(launcher, [md], { scriptTimeout: LONG });
    await session.waitFor('the rendered document', '!!document.querySelector("#markdown-content h2")', 60000);
    const theme = await inPage("document.documentElement.getAttribute('data-theme')");

    const report = (name, ours, peer, note) => console.log(
      `${name}: viewer ${ours.toFixed(1)} ms, ${note} ${peer.toFixed(1)} ms, ratio ${(ours / peer).toFixed(2)}`);

    for (const [label, path] of [['1 MB Markdown, 20 fences', md], ['4 MB JSON', json]]) {
      try {
      if (path !== md) {
        await inPage(`__TARNWICK__.invoke('create_new_window_command', { filePath: ${JSON.stringify(path)} })`);
        const handle = await until('the second window',
          async () => (await session.handles()).find((h) => h !== session.first), 60000, 100);
        await session.switchTo(handle);
        // A page laying out megabytes of highlighted JSON answers nothing until it is done.
        await until('the highlighted JSON',
          () => session.sync('return !!document.querySelector("#markdown-content .highlight");', LONG), LONG);
      }
      const cold = [];
      const warm = [];
      const host = [];
      const hostCold = [];
      const peer = [];
      let bytes = 0;
      for (let r = 0; r < RUNS; ++r) {
        // A new modification time: the render cache misses and the file is rendered again.
        const t = new Date(Date.now() + (r + 1) * 2000);
        utimesSync(path, t, t);
        cold.push(await inPage(OPEN));
        warm.push(await inPage(OPEN));
        utimesSync(path, new Date(t.getTime() + 1000), new Date(t.getTime() + 1000));
        const miss = await inPage(INVOKE(path, theme));
        hostCold.push(miss.ms);
        const hit = await inPage(INVOKE(path, theme));
        host.push(hit.ms);
        bytes = hit.bytes;
        peer.push(await inPage(PEER_INSERT(path, theme)));
      }
      console.log(`${label} (${(bytes / 1048576).toFixed(1)} MB of HTML), median of ${RUNS}:`);
      report('  openFile to painted, render cache hit', median(warm), median(peer), 'same fragment into a bare element');
      console.log(`  openFile to painted, render cache miss: ${median(cold).toFixed(1)} ms`);
      console.log(`  of which render_file_to_html through the bridge: hit ${median(host).toFixed(1)} ms, miss ${median(hostCold).toFixed(1)} ms`);
      // Theme switch and find, in the Markdown viewer while it is the window in front: a covered
      // window gets no animation frames.
      if (path !== md) continue;
      const switches = [];
      const flips = [];
      for (let r = 0; r < RUNS; ++r) {
        switches.push(await inPage(THEME(r % 2 ? 'light' : 'dark')));
        flips.push(await inPage(PEER_THEME(r % 2 ? 'dark' : 'light')));
      }
      report('theme switch (stylesheet fetched and painted, document kept)', median(switches), median(flips), 'bare attribute flip');
      const finds = [];
      const scans = [];
      let counts;
      for (let r = 0; r < RUNS; ++r) {
        const f = await inPage(FIND('markdown'));
        const s = await inPage(PEER_FIND('markdown'));
        finds.push(f.ms);
        scans.push(s.ms);
        counts = `${f.count} against ${s.count} occurrences`;
      }
      report(`find "markdown" over the 1 MB document (${counts})`, median(finds), median(scans), 'plain scan of its text');
      } catch (error) {
        // A second window that gets no frames (covered, or not yet shown) never reports painted.
        console.log(`${label}: not measured (${error.name === 'TimeoutError' ? 'timed out' : error.message})`);
      }
    }

  } finally {
    if (session) await session.end();
    driver.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

await main();

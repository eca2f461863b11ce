// Large files in the real program (WebKitGTK under Xvfb, driven through WebKitWebDriver): the time
// from starting the program to the first painted view and to the whole document being in, for a
// 512 KB pretty JSON, a 1 MB Markdown file with fences and a 2 MB log with some long lines, each
// beside the same program showing a three-line Markdown file in the same run (goal: at most 2x);
// then a theme switch on each, a keystroke to the screen in an editor of the 1 MB file, and the
// processor time of the program and its web processes over 10 s at rest after an editor was
// opened and closed. Medians of RUNS starts (default 3). The floor beside each first view: the
// fragment the program showed, put into a bare page (empty body, no stylesheet, no script) with one
// innerHTML assignment, to the frame painted after it, in WebKitGTK (a blank frame over the
// program's page, which navigates nowhere else) and in Chromium.
// Usage: xvfb-run -a node tests/e2e/bench/first_view.mjs BUILD_DIR  (RUNS=N for another count;
// Chromium from /usr/bin/chromium or CHROMIUM)
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { Driver, ProgramRun, sleep, until } from '../webdriver.mjs';

const build = resolve(process.argv[2] || 'build-dev');
const program = join(build, 'app', 'tarnwick');
const launcher = resolve(new URL('../driven_program.sh', import.meta.url).pathname);
const RUNS = Number(process.env.RUNS || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const LONG = 300000;
const SENTINEL = 'the-end-of-the-file';

function prettyJson() {
  const packages = {};
  for (let i = 0; JSON.stringify({ packages }, null, 2).length < 512 * 1024; i += 50) {
    for (let k = i; k < i + 50; ++k) {
      packages[`node_modules/pkg-${k}`] = { version: `1.${k}.0`, resolved: `https://registry.example.org/pkg-${k}/-/pkg-${k}-1.${k}.0.tgz`,
        integrity: `sha512-${'A'.repeat(80)}`, dev: k % 2 === 0, dependencies: { a: '^1.0.0', b: '~2.0' } };
    }
  }
  // Shown with its keys sorted: the sentinel's key sorts last.
  return JSON.stringify({ name: 'bench', lockfileVersion: 3, packages, zz_end: SENTINEL }, null, 2);
}

function markdown() {
  const fence = '```js\nexport function add(a, b) {\n  return a + b; // sum\n}\nconst x = add(1, 2);\n```\n\n';
  const parts = [];
  let size = 0;
  for (let i = 0; size < 1024 * 1024; ++i) {
    const chunk = `## Release ${i}\n\n- Fixed *the* bug in \`parser\` ([#${i}](https://example.com/${i}))\n- Added **more** tests\n\n` +
      (i % 25 === 0 ? fence : '');
    parts.push(chunk);
    size += chunk.length;
  }
  return `${parts.join('')}${SENTINEL}\n`;
}

function log() {
  const lines = [];
  let size = 0;
  for (let i = 0; size < 2 * 1024 * 1024; ++i) {
    const line = `2026-01-01 12:00:${String(i % 60).padStart(2, '0')} status installed libfoo${i}:amd64 1.${i}` +
      (i % 40 === 0 ? ` ${'long '.repeat(120)}` : '');
    lines.push(line);
    size += line.length + 1;
  }
  return `${lines.join('\n')}\n${SENTINEL}\n`;
}

// In the page: the epoch times of the first frame drawn with the document in, and of the frame
// drawn once its last text is in.
const VIEW = `(async () => {
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const content = document.getElementById('markdown-content');
  while (content.querySelector('.welcome-message')) await new Promise((r) => setTimeout(r, 5));
  await frame();
  const first = performance.timeOrigin + performance.now();
  // The longest frame while the rest goes in: the time the window does not answer.
  let longest = 0;
  let last = performance.now();
  while (!content.textContent.includes(${JSON.stringify(SENTINEL)})) {
    await frame();
    longest = Math.max(longest, performance.now() - last);
    last = performance.now();
  }
  await frame();
  return { first, whole: performance.timeOrigin + performance.now(), longest };
})()`;

const SHOWN = "return { html: document.getElementById('markdown-content').innerHTML, width: innerWidth, height: innerHeight };";

// Inside the bare page: one assignment of the whole fragment to the second frame after it, when
// what the first one laid out has been painted.
const INSERT = `async (doc, html) => {
  const painted = () => new Promise((r) => doc.defaultView.requestAnimationFrame(() => doc.defaultView.requestAnimationFrame(r)));
  await painted();
  const t0 = performance.now();
  doc.body.innerHTML = html;
  await painted();
  return performance.now() - t0;
}`;

// The bare WebKitGTK page: a blank frame written in place, covering the program's page, whose
// document is taken out of the layout meanwhile so that none of it is drawn with the frame.
const WEBKIT_FLOOR = (html) => `(async () => {
  const wrapper = document.querySelector('.content-wrapper');
  wrapper.style.display = 'none';
  const frame = document.createElement('iframe');
  frame.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;border:0;background:#fff;z-index:5000';
  document.body.appendChild(frame);
  const doc = frame.contentDocument;
  doc.open(); doc.write('<!doctype html><html><body></body></html>'); doc.close();
  try {
    return await (${INSERT})(doc, ${JSON.stringify(html)});
  } finally {
    frame.remove();
    wrapper.style.display = '';
  }
})()`;

async function chromiumFloor(files) {
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  try {
    for (const f of files) {
      const page = await browser.newPage({ viewport: f.viewport });
      for (let r = 0; r < RUNS; ++r) {
        await page.setContent('<!doctype html><html><body></body></html>');
        f.chromium.push(await page.evaluate(`(${INSERT})(document, ${JSON.stringify(f.html)})`));
      }
      await page.close();
    }
  } finally {
    await browser.close();
  }
}

// From the click to the frame drawn once the theme is in: its colours and its highlight sheet
// go in together, when the sheet has come. The program keeps the theme it was left with, so the
// switch goes to dark, or to light from dark: either changes both.
const THEME = `(async () => {
  const theme = document.documentElement.getAttribute('data-theme') === 'dark' ? 'light' : 'dark';
  const t0 = performance.now();
  document.querySelector('.theme-option[data-theme="' + theme + '"]').click();
  while (document.documentElement.getAttribute('data-theme') !== theme) await new Promise((r) => setTimeout(r, 1));
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  return performance.now() - t0;
})()`;

// A keystroke typed into the editor's text area, to the frame drawn after it.
const KEYSTROKE = `(async () => {
  const area = document.getElementById('editor-textarea');
  area.focus();
  area.setSelectionRange(10, 10);
  const t0 = performance.now();
  document.execCommand('insertText', false, 'x');
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  return performance.now() - t0;
})()`;

// The program and its web processes. The next start waits until they have gone, so that their
// ending (freeing a few hundred megabytes) is not counted in it.
function processesOf(run) {
  try {
    return tree(Number(readFileSync(run.pidFile, 'utf8')));
  } catch {
    return [];
  }
}

function ticks(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

function tree(root) {
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (/^\d+$/.test(entry)) try { all.set(Number(entry), ticks(entry)); } catch { /* gone */ }
  }
  const pids = [root];
  for (let i = 0; i < pids.length; ++i) for (const [pid, { parent }] of all) if (parent === pids[i]) pids.push(pid);
  return pids;
}

// The editor on the 1 MB Markdown file, then the program at rest after it closed.
async function editorAndRest(driver, home, md, how) {
  const run = new ProgramRun(driver, launcher, home, [md.path]);
  await run.start();
  try {
    await run.driven.call('POST', '/timeouts', { script: LONG });
    await run.driven.inPage(VIEW, LONG);
    const before = await run.driven.handles();
    const t0 = Date.now();
    await run.driven.sync("document.getElementById('edit-btn').click(); return null;");
    const handles = await until('the editor', async () => {
      const now = await run.driven.handles();
      return now.length > before.length && now;
    }, 60000);
    await run.driven.switchTo(handles.find((h) => !before.includes(h)));
    await until('the editor text', () => run.driven.sync(
      "return document.getElementById('editor-textarea').value.length > 1000;"), 60000, 20);
    const textIn = Date.now() - t0;
    const strokes = [];
    for (let i = 0; i < 5; ++i) {
      const answer = await run.driven.inPage(KEYSTROKE, LONG);
      if (answer.ok) strokes.push(answer.value);
    }
    console.log(`Editor of the 1 MB Markdown file (${how}): text in ${textIn} ms after Edit; keystroke to the next frame ${median(strokes).toFixed(1)} ms (median of 5)`);
    try {
      await run.driven.sync("setTimeout(() => document.getElementById('close-btn').click(), 0); return null;");
    } catch {
      // the window may go before the answer
    }
    await until('the editor to close', async () => (await run.driven.handles()).length === before.length, 60000);
    await run.driven.switchTo(before[0]);
    await sleep(3000);
    const pid = Number(readFileSync(run.pidFile, 'utf8'));
    const pids = tree(pid);
    const read = () => pids.reduce((sum, p) => { try { return sum + ticks(p).ticks; } catch { return sum; } }, 0);
    const a = read();
    await sleep(10000);
    const use = (read() - a) / 100 / 10;
    console.log(`At rest after the editor closed (${how}): ${(100 * use).toFixed(2)}% of a core over 10 s (program and its web processes; goal below 1%)`);
  } finally {
    await run.end();
  }
}

async function main() {
  const home = mkdtempSync(join(tmpdir(), 'tarnwick-first-view-'));
  mkdirSync(join(home, 'data'));
  const files = [
    { label: 'three-line Markdown', name: 'small.md', text: `# Small\n\nA short file.\n${SENTINEL}\n` },
    { label: '512 KB pretty JSON', name: 'package-lock.json', text: prettyJson() },
    { label: '1 MB Markdown with fences', name: 'CHANGELOG.md', text: markdown() },
    { label: '2 MB log, some long lines', name: 'dpkg.txt', text: log() },
  ];
  for (const f of files) {
    f.path = join(home, f.name);
    writeFileSync(f.path, f.text);
    f.first = [];
    f.whole = [];
    f.longest = [];
    f.theme = [];
    f.webkit = [];
    f.chromium = [];
  }
  const driver = await Driver.start({ TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data') });
  try {
    for (let r = 0; r < RUNS; ++r) {
      for (const f of files) {
        const run = new ProgramRun(driver, launcher, home, [f.path]);
        const t0 = Date.now();
        await run.start();
        try {
          await run.driven.call('POST', '/timeouts', { script: LONG });
          const answer = await run.driven.inPage(VIEW, LONG);
          if (!answer.ok) throw new Error(answer.error);
          f.first.push(answer.value.first - t0);
          f.whole.push(answer.value.whole - t0);
          f.longest.push(answer.value.longest);
          console.log(`  ${f.label}: first view ${(answer.value.first - t0).toFixed(0)} ms, whole ${(answer.value.whole - t0).toFixed(0)} ms`);
          const shown = await run.driven.sync(SHOWN, LONG);
          f.html = shown.html;
          f.viewport = { width: shown.width, height: shown.height };
          const theme = await run.driven.inPage(THEME, LONG);
          if (theme.ok) f.theme.push(theme.value);
          const floor = await run.driven.inPage(WEBKIT_FLOOR(f.html), LONG);
          if (!floor.ok) throw new Error(floor.error);
          f.webkit.push(floor.value);
        } finally {
          const pids = processesOf(run);
          await run.end();
          await until('the program to end', () => pids.every((p) => !existsSync(`/proc/${p}`)), 30000);
        }
      }
    }
    await chromiumFloor(files);
    const small = files[0];
    console.log(`Start to first painted view, median of ${RUNS} (beside the ${small.label}):`);
    for (const f of files) {
      console.log(`  ${f.label}: first view ${median(f.first).toFixed(0)} ms (${(median(f.first) / median(small.first)).toFixed(2)}x the small file's ${median(small.first).toFixed(0)} ms), ` +
        `whole document in ${median(f.whole).toFixed(0)} ms (longest frame meanwhile ${median(f.longest).toFixed(0)} ms), theme switch ${median(f.theme).toFixed(0)} ms (small file ${median(small.theme).toFixed(0)} ms)`);
    }
    // The floor is the fragment alone, so it is set beside both the program's figures and what
    // they take above the small file's (the start of the program and its page).
    console.log(`The floor: the shown fragment into a bare page to its paint, median of ${RUNS}, beside the program's figures above the small file's:`);
    for (const f of files.slice(1)) {
      const webkit = median(f.webkit);
      const chrome = median(f.chromium);
      const first = median(f.first) - median(small.first);
      const whole = median(f.whole) - median(small.whole);
      console.log(`  ${f.label} (${(f.html.length / 1048576).toFixed(1)} MB of HTML): bare WebKitGTK ${webkit.toFixed(0)} ms, bare Chromium ${chrome.toFixed(0)} ms; ` +
        `first view ${(median(f.first) / webkit).toFixed(2)}x the WebKitGTK floor, ${(median(f.first) / chrome).toFixed(2)}x the Chromium one; ` +
        `above the small file: first view +${first.toFixed(0)} ms (${(first / webkit).toFixed(2)}x WebKitGTK, ${(first / chrome).toFixed(2)}x Chromium), ` +
        `whole +${whole.toFixed(0)} ms (${(whole / webkit).toFixed(2)}x, ${(whole / chrome).toFixed(2)}x)`);
    }
    console.log(`  (${small.label}: bare WebKitGTK ${median(small.webkit).toFixed(0)} ms, bare Chromium ${median(small.chromium).toFixed(0)} ms)`);

    await editorAndRest(driver, home, files[2], 'composited');
    // Under Xvfb compositing goes through a software GL, whose frames cost far more than on a
    // graphics card; drawn without it, what remains at rest is the program's own.
    const plain = await Driver.start({ TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data'), WEBKIT_DISABLE_COMPOSITING_MODE: '1' });
    try {
      await editorAndRest(plain, home, files[2], 'without compositing');
    } finally {
      plain.stop();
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

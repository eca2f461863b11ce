// Typing into the editor of the real program, beside a bare WebKitGTK page with one text area and
// Chromium's text area, in one run, for text of 64 KB, 256 KB and 1 MB: processor use at rest over
// 10 s with the text area focused (the program, or the browser, and every process below it), a
// keystroke through the X server to its character on the X display, and how far the display is
// behind when the last of 10 keys typed 100 ms apart is pressed. The program and the bare page are
// each measured with and without compositing: the program as it chooses for this machine and with
// compositing asked for; the bare page as WebKitGTK chooses by itself and with it turned off.
// Run under xvfb-run with TARNWICK_PROGRAM and TARNWICK_LAUNCHER set (see scripts/bench):
//   node tests/e2e/bench/editor_typing.mjs BUILD_DIR   (ROUNDS=N bursts per text, default 3)
import { spawn } from 'node:child_process';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { home, startDriver, stopDriver, withProgram } from '../editor-driver.mjs';
import { processTree, processorUse } from '../processes.mjs';
import { click, focus, geometry, keys, windowGone, windowNamed } from '../xwindows.mjs';

const build = resolve(process.argv[2] || 'build-dev');
const bare = join(build, 'tests', 'e2e', 'bare_webview_bench');
const xKeys = join(build, 'tests', 'e2e', 'x_keys_bench');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
const ROUNDS = Number(process.env.ROUNDS || 3);
const ALL_SIZES = [['64 KB', 64 * 1024], ['256 KB', 256 * 1024], ['1 MB', 1024 * 1024]];
// SIZES=64,256 picks some of them by their kilobytes.
const SIZES = process.env.SIZES ? ALL_SIZES.filter(([, b]) => process.env.SIZES.split(',').includes(String(b / 1024))) : ALL_SIZES;
const median = (xs) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] : NaN);

// Prose in lines of ordinary length, after an empty first line where the keys go.
function text(size) {
  const words = 'the quick brown fox jumps over a lazy dog while editors keep every line of text in view'.split(' ');
  const lines = [''];
  for (let n = 0, i = 0; n < size; ++i) {
    const line = Array.from({ length: 8 + (i % 7) }, (_, k) => words[(i * 7 + k) % words.length]).join(' ');
    lines.push(line);
    n += line.length + 1;
  }
  return `${lines.join('\n')}\n`;
}

// The peers' page: one text area as the editor's stylesheet sets it, the text in it, focused with
// the caret at the start.
function peerPage(content, title) {
  const escaped = content.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  return `<!doctype html><html><head><meta charset="utf-8"><title>loading</title><style>
html, body { margin: 0; height: 100%; }
textarea { box-sizing: border-box; width: 100%; height: 100%; padding: 16px; border: none; outline: none; resize: none;
  font-family: SFMono-Regular, Consolas, "Liberation Mono", Menlo, monospace; font-size: 14px; line-height: 1.5; }
</style></head><body><textarea id="t" spellcheck="false">\n${escaped}</textarea><script>
const t = document.getElementById('t');
t.focus();
t.setSelectionRange(0, 0);
// The title says the page's size, from which the caller finds the first line in the window.
requestAnimationFrame(() => requestAnimationFrame(() => { document.title = ${JSON.stringify(title)} + ' ' + innerWidth + 'x' + innerHeight; }));
</script></body></html>`;
}

const run = promisify(execFile);
const windowName = async (id) => (await run('xdotool', ['getwindowname', id], { encoding: 'utf8' })).stdout.trim();

// The band of the text area's first line in the X window's coordinates, from where the page's
// text starts (`left`, `top`, `lineHeight` in the page) and the page's size: the page fills the
// bottom of the window, below a menu bar or a browser's frame, with equal borders at the sides.
async function firstLine(window, { left, top, lineHeight, innerWidth, innerHeight }) {
  const { WIDTH, HEIGHT } = await geometry(window);
  const side = Math.max(0, Math.round((WIDTH - innerWidth) / 2));
  const y = HEIGHT - innerHeight - side + top;
  return [side + left - 4, Math.round(y), 300, Math.round(lineHeight)];
}

// From the text area focused with the caret in its empty first line: what the click set off
// (overlay scrollbars fading out and the like) is over once 2 s pass below a twentieth of a core,
// given 30 s at most; then processor use over 10 s, then the keys.
async function measure(label, size, root, window, band) {
  const settleEnd = Date.now() + 30000;
  while (Date.now() < settleEnd && (await processorUse(root, 2000)).total >= 0.05);
  const rest = await processorUse(root, 10000);
  const { stdout } = await run(xKeys, [window, String(ROUNDS), ...band.map(String)], { encoding: 'utf8', timeout: 1200000 });
  const { single, behind } = JSON.parse(stdout);
  const row = { label, size, rest: rest.total, key: median(single.filter((t) => t >= 0)), behind: median(behind.filter((t) => t >= 0)),
    keys: single, bursts: behind, shares: rest.shares.filter((s) => s.use > 0.005) };
  console.log(`  ${size} ${label}: at rest ${(100 * row.rest).toFixed(1)}% (${row.shares.map((s) => `${s.name} ${(100 * s.use).toFixed(1)}%`).join(', ')}); `
    + `key to screen ${row.key.toFixed(0)} ms (${single.map((t) => t.toFixed(0)).join(' ')}); burst behind ${row.behind.toFixed(0)} ms (${behind.map((t) => t.toFixed(0)).join(' ')})`);
  return row;
}

async function program(label, file, size) {
  let row;
  await withProgram(file, async (r) => {
    await r.openEditor();
    const pid = Number((await import('node:fs')).readFileSync(r.pidFile, 'utf8'));
    const editor = await windowNamed('^Tarnwick Editor');
    await click(editor, 300, 300);
    await keys(editor, 'ctrl+Home');
    const layout = await r.sync(`const t = document.getElementById('editor-textarea');
      const box = t.getBoundingClientRect(), style = getComputedStyle(t);
      return { left: box.left + parseFloat(style.paddingLeft), top: box.top + parseFloat(style.paddingTop),
        lineHeight: parseFloat(style.lineHeight), innerWidth, innerHeight };`);
    row = await measure(label, size, pid, editor, await firstLine(editor, layout));
  });
  return row;
}

async function peer(label, command, args, env, title, size) {
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: 'ignore' });
  try {
    const window = await windowNamed(`^${title}`, { timeout: 120000 });
    await focus(window);
    await click(window, 300, 300);
    await keys(window, 'ctrl+Home');
    const [innerWidth, innerHeight] = (await windowName(window)).split(' ').at(-1).split('x').map(Number);
    // The peers' text area: at the page's corner, padding 16 px, lines of 21 px.
    const band = await firstLine(window, { left: 16, top: 16, lineHeight: 21, innerWidth, innerHeight });
    return await measure(label, size, child.pid, window, band);
  } finally {
    for (const pid of processTree(child.pid).reverse()) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // gone
      }
    }
    // The next peer's window has the same title: this one must be gone first.
    await windowGone(`^${title}`, { timeout: 60000 });
  }
}

const rows = [];
const scratch = mkdtempSync(join(tmpdir(), 'tarnwick-typing-'));
try {
  for (const [size, bytes] of SIZES) {
    const content = text(bytes);
    console.log(`${size}:`);
    // Each subject runs on its own display server state, one after the other, with the same text.
    await startDriver();
    try {
      const file = join(home, `notes-${bytes}.txt`);
      writeFileSync(file, content);
      rows.push(await program('Tarnwick, its own choice', file, size));
    } finally {
      stopDriver();
    }
    await startDriver({ TARNWICK_HARDWARE_ACCELERATION: 'always' });
    try {
      const file = join(home, `notes-${bytes}.txt`);
      writeFileSync(file, content);
      rows.push(await program('Tarnwick, composited', file, size));
    } finally {
      stopDriver();
    }
    const webkitPage = join(scratch, `webkit-${bytes}.html`);
    writeFileSync(webkitPage, peerPage(content, 'webkit text area ready'));
    rows.push(await peer('bare WebKitGTK, composited', bare, [`file://${webkitPage}`], { HOME: scratch }, 'webkit text area ready', size));
    rows.push(await peer('bare WebKitGTK, not composited', bare, [`file://${webkitPage}`],
      { HOME: scratch, WEBKIT_DISABLE_COMPOSITING_MODE: '1' }, 'webkit text area ready', size));
    const chromePage = join(scratch, `chromium-${bytes}.html`);
    writeFileSync(chromePage, peerPage(content, 'chromium text area ready'));
    rows.push(await peer('Chromium', chromium, ['--no-sandbox', '--no-first-run', '--no-default-browser-check', '--disable-extensions',
      `--user-data-dir=${join(scratch, `chromium-${bytes}`)}`, '--window-size=800,600', `--app=file://${chromePage}`],
    { HOME: scratch }, 'chromium text area ready', size));
  }
  console.log('Summary (at rest: % of a core over 10 s, focused; key: ms to the screen, median; burst: ms behind after the 10th key, median):');
  for (const [size] of SIZES) {
    const chrome = rows.find((r) => r.size === size && r.label === 'Chromium');
    for (const r of rows.filter((x) => x.size === size)) {
      console.log(`  ${size.padEnd(6)} ${r.label.padEnd(32)} rest ${(100 * r.rest).toFixed(1).padStart(6)}%  key ${r.key.toFixed(0).padStart(5)} ms`
        + ` (${(r.key / chrome.key).toFixed(2)}x Chromium)  burst behind ${r.behind.toFixed(0).padStart(6)} ms`);
    }
  }
} catch (error) {
  console.error('benchmark failed:', error);
  process.exitCode = 1;
} finally {
  rmSync(scratch, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}

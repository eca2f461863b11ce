// The viewer page in the real program under Xvfb, driven through WebKitWebDriver: start-up with
// a file and a stored theme, the change badge and Refresh, a theme reaching a second viewer, and
// a web link handed to the system's handler (a recording script stands in for the browser).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, truncateSync, utimesSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, sleep } from './webdriver.mjs';

const program = process.env.TARNWICK_PROGRAM;
const launcher = process.env.TARNWICK_LAUNCHER;
const outDir = process.env.TARNWICK_E2E_OUT || tmpdir();

let driver;
let home;
let docs;
let session;
let pid;

const sync = (script) => session.sync(script);

// The awaited value of `expression` in the current window's page.
async function inPage(expression) {
  const answer = await session.inPage(expression);
  assert.ok(answer.ok, `${expression}: ${answer.error}`);
  return answer.value;
}

async function until(what, expression, timeout = 10000) {
  try {
    await session.waitFor(what, expression, timeout);
  } catch (error) {
    assert.fail(error.message);
  }
}

const click = (selector) => session.click(selector);

async function screenshot(name) {
  await inPage('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  await session.screenshot(join(outDir, name));
}

const openedUrls = () => (existsSync(join(home, 'opened.txt'))
  ? readFileSync(join(home, 'opened.txt'), 'utf8').split('\n').filter(Boolean) : []);

before(async () => {
  assert.ok(program && launcher, 'TARNWICK_PROGRAM and TARNWICK_LAUNCHER name the program under test');
  home = mkdtempSync(join(tmpdir(), 'tarnwick-viewer-e2e-'));
  docs = join(home, 'docs');
  mkdirSync(docs);
  writeFileSync(join(docs, 'README.md'),
    '# First version\n\nSee [the site](https://example.com/page?x=1) and ```code```.\n\n```json\n{"a": 1}\n```\n');
  writeFileSync(join(docs, 'other.md'), '# Other file\n');

  // The stored theme the viewer must show.
  const store = join(home, 'data', 'com.tarnwick.tarnwick');
  mkdirSync(store, { recursive: true });
  writeFileSync(join(store, '.tarnwick.dat'),
    JSON.stringify({ preferences: { theme: 'drac', window_width: 900, window_height: 700 } }));

  // The system's handler for web links: a script that writes down what it was given.
  const record = join(home, 'record-url.sh');
  writeFileSync(record, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${join(home, 'opened.txt')}'\n`);
  chmodSync(record, 0o755);
  mkdirSync(join(home, 'data', 'applications'), { recursive: true });
  writeFileSync(join(home, 'data', 'applications', 'tarnwick-record-url.desktop'),
    `[Desktop Entry]\nType=Application\nName=Record URL\nExec=${record} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n');
  mkdirSync(join(home, 'config'));
  writeFileSync(join(home, 'config', 'mimeapps.list'), '[Default Applications]\n' +
    'x-scheme-handler/https=tarnwick-record-url.desktop\nx-scheme-handler/http=tarnwick-record-url.desktop\n');

  // Started from the document's folder, so that the program runs as `tarnwick README.md`.
  driver = await Driver.start({
    TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'),
  }, { cwd: docs });
  const pidFile = join(home, 'pid');
  session = await driver.session(launcher, [`--pid-file=${pidFile}`, 'README.md']);
  pid = existsSync(pidFile) ? Number(readFileSync(pidFile, 'utf8')) : undefined;
}, { timeout: 120000 });

after(async () => {
  if (session) await session.end();
  if (pid) {
    try { process.kill(pid, 'SIGTERM'); } catch { /* already gone */ }
  }
  if (driver) driver.stop();
  if (home) rmSync(home, { recursive: true, force: true });
}, { timeout: 60000 });

test('tarnwick README.md: a visible viewer with the document, its title and the stored theme', { timeout: 60000 }, async () => {
  await until('the rendered document', 'document.querySelector("#markdown-content h1")?.textContent === "First version"');
  assert.equal(await inPage('__TARNWICK__.currentWindow.title()'), 'Tarnwick - README.md');
  assert.equal(await inPage('__TARNWICK__.currentWindow.isVisible()'), true);
  assert.equal(await sync('return document.documentElement.getAttribute("data-theme");'), 'drac');
  assert.equal(await sync('return getComputedStyle(document.body).backgroundColor;'), 'rgb(40, 42, 54)');
  // The highlighted block and the drac highlight stylesheet are in place.
  await until('the highlight stylesheet', 'document.adoptedStyleSheets.length === 1 && document.adoptedStyleSheets[0].cssRules.length > 10');
  assert.equal(await sync('return document.querySelectorAll("#markdown-content .highlight pre code.language-json").length;'), 1);
  const lineHeight = await sync('return parseFloat(getComputedStyle(document.querySelector("#markdown-content .highlight pre")).lineHeight);');
  assert.ok(Math.abs(lineHeight - 19.72) < 0.01, String(lineHeight));
  // The toolbar is translucent over a blur where the web view supports the prefixed filter.
  if (await sync('return CSS.supports("-webkit-backdrop-filter: blur(10px)");')) {
    assert.equal(await sync('return getComputedStyle(document.querySelector(".toolbar")).backgroundColor;'),
      'rgba(22, 27, 34, 0.8)');
  }
  // Inline code is set in a monospace face here too: narrow and wide letters take equal room.
  const widths = await sync(`
    const p = document.querySelector('#markdown-content p');
    return ['iiiiii', 'MMMMMM'].map((text) => {
      const code = document.createElement('code');
      code.textContent = text;
      p.appendChild(code);
      const width = code.getBoundingClientRect().width;
      code.remove();
      return width;
    });`);
  assert.ok(widths[0] > 0 && Math.abs(widths[0] - widths[1]) < 0.5, `inline code widths ${widths}`);
  await screenshot('viewer-readme-drac.png');
});

test('a change on disk raises the badge; Refresh shows the new text and hides it', { timeout: 60000 }, async () => {
  assert.equal(await sync('return document.getElementById("refresh-indicator").classList.contains("show");'), false);
  writeFileSync(join(docs, 'README.md'), '# Second version\n\nChanged on disk.\n');
  // A later modification time in whole seconds, as a save a while after the first one has.
  const later = new Date(Date.now() + 2000);
  utimesSync(join(docs, 'README.md'), later, later);
  await until('the change badge', 'document.getElementById("refresh-indicator").classList.contains("show")');
  assert.equal(await sync('return getComputedStyle(document.getElementById("refresh-indicator")).display;'), 'flex');
  assert.equal(await sync('return document.querySelector("#markdown-content h1").textContent;'), 'First version');
  await click('#refresh-btn');
  await until('the new text', 'document.querySelector("#markdown-content h1")?.textContent === "Second version"');
  await until('the badge to go', '!document.getElementById("refresh-indicator").classList.contains("show")');
});

test('a theme chosen in one viewer reaches a second viewer of another file', { timeout: 90000 }, async () => {
  const first = await session.call('GET', '/window');
  const label = await inPage(`__TARNWICK__.invoke('create_new_window_command', { filePath: ${JSON.stringify(join(docs, 'other.md'))} })`);
  assert.match(label, /^markdown-file-/);
  let second;
  for (let i = 0; i < 100 && !second; ++i) {
    const handles = await session.handles();
    second = handles.find((h) => h !== first);
    if (!second) await sleep(100);
  }
  assert.ok(second, 'the second viewer is a window of the session');
  await session.switchTo(second);
  await until('the second document', 'document.querySelector("#markdown-content h1")?.textContent === "Other file"', 20000);
  assert.equal(await sync('return document.documentElement.getAttribute("data-theme");'), 'drac');

  await session.switchTo(first);
  await click('#theme-btn');
  await screenshot('viewer-theme-menu.png');
  await click('.theme-option[data-theme="dark"]');
  await until('the first viewer in dark', 'document.documentElement.getAttribute("data-theme") === "dark"');

  await session.switchTo(second);
  await until('the second viewer in dark', 'document.documentElement.getAttribute("data-theme") === "dark"');
  // The Ocean Dark sheet: its code background.
  await until('its dark highlight stylesheet', '[...document.adoptedStyleSheets[0].cssRules]'
    + '.some((r) => r.selectorText === ".code" && r.style.backgroundColor === "rgb(43, 48, 59)")');
  assert.equal(await sync('return getComputedStyle(document.body).backgroundColor;'), 'rgb(13, 17, 23)');
  await screenshot('viewer-second-dark.png');
  const stored = JSON.parse(readFileSync(join(home, 'data', 'com.tarnwick.tarnwick', '.tarnwick.dat'), 'utf8'));
  assert.equal(stored.preferences.theme, 'dark');
  await session.switchTo(first);
});

test('an https link click reaches the opener and the page does not navigate', { timeout: 60000 }, async () => {
  writeFileSync(join(docs, 'README.md'), '# Links\n\n[the site](https://example.com/page?x=1) [local](other.md)\n');
  await inPage('window.refreshFile()');
  await until('the links', '!!document.querySelector("#markdown-content a")');
  const url = await session.call('GET', '/url');
  await click('#markdown-content a[href^="https:"]');
  for (let i = 0; i < 100 && openedUrls().length === 0; ++i) await sleep(100);
  assert.deepEqual(openedUrls(), ['https://example.com/page?x=1']);
  // A relative link goes nowhere.
  await click('#markdown-content a[href="#"]');
  await sleep(500);
  assert.deepEqual(openedUrls(), ['https://example.com/page?x=1']);
  assert.equal(await session.call('GET', '/url'), url);
  assert.equal(await sync('return document.querySelector("#markdown-content h1").textContent;'), 'Links');
});

// A window of the session that was not there before.
async function newWindow(known) {
  for (let i = 0; i < 200; ++i) {
    const handle = (await session.handles()).find((h) => !known.includes(h));
    if (handle) return handle;
    await sleep(100);
  }
  assert.fail('no new window appeared');
}

test('a sparse file of a terabyte: the viewer and the editor say it is too large, the program goes on', { timeout: 90000 }, async () => {
  const huge = join(docs, 'huge.md');
  writeFileSync(huge, '');
  truncateSync(huge, 2 ** 40);
  const first = await session.call('GET', '/window');
  const known = await session.handles();
  await inPage(`__TARNWICK__.invoke('create_new_window_command', { filePath: ${JSON.stringify(huge)} })`);
  const viewer = await newWindow(known);
  await session.switchTo(viewer);
  const tooLarge = 'Failed to read file: the file is 1 TiB (1099511627776 bytes), larger than the 16 MiB (16777216 bytes) that Tarnwick opens';
  await until('the size error', `document.querySelector("#markdown-content")?.textContent.includes(${JSON.stringify(tooLarge)})`, 20000);
  await screenshot('viewer-too-large.png');

  await click('#edit-btn');
  const editor = await newWindow([...known, viewer]);
  await session.switchTo(editor);
  await until('the load failure', 'document.getElementById("editor-status")?.textContent.startsWith("Error")', 20000);
  assert.equal(await sync('return document.getElementById("editor-textarea").value;'), '');

  // The program is still there and answers.
  assert.ok(pid === undefined || process.kill(pid, 0));
  await session.switchTo(first);
  assert.equal(typeof (await inPage("__TARNWICK__.invoke('get_preferences')")).theme, 'string');
});

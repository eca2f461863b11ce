// Page-test harness: opens a page of src/ in Chromium, exactly as the files ship, under the
// framework's real page scripts (platform/scripts) with a scripted host behind them.
//
// Usage (node --test):
//
//   import { launchBrowser, openPage } from './harness.mjs';
//   const browser = await launchBrowser();                     // once per file; browser.close() after
//   const view = await openPage(browser, 'index.html', {
//     label: 'markdown-file-abc',                              // the window label the page gets
//     answers: {                                               // the host's table, by command name
//       get_file_path_from_window_label: { result: '/docs/a.md' },
//       render_file_to_html: { result: '<p>Hello</p>', delay: 50 },   // answer after 50 ms
//       is_writable: { error: 'Failed to stat file: gone' },   // reject with this error text
//       open_file_dialog: [{ result: '/a.md' }, { result: null }],   // one entry per call; last repeats
//       get_syntax_css: (args, n) => ({ result: `/* ${args.theme} #${n} */` }),  // arrow function,
//                                                              // run in the page: no closures
//       broadcast_theme_change: (args) => ({ result: null,    // events are sent after the answer
//         events: [{ event: 'theme-changed', payload: args.theme }] }),
//     },
//     globals: { __INITIAL_FILE_PATH__: '/a.md' },             // page globals set before any script
//     disk: true,                                              // read_file answers what write_file last wrote
//                                                              // to the path (the table answers the rest)
//     clock: true,                                             // fake timers, time flowing: view.page.clock
//                                                              // 'paused': fake and still; advance with
//                                                              // view.page.clock.runFor(ms)
//     colorScheme: 'dark', viewport: { width: 900, height: 700 },
//   });
//   await view.idle();                                         // no unanswered calls, none queued
//   await view.frames(2);                                      // two animation frames have run
//   await view.until(() => window.done === true);             // polls a check run in the page
//   const calls = await view.calls();                          // [{ cmd, args }, ...] in call order
//   await view.emit('file-changed', null);                     // an event from the host
//   await view.answer('render_file_to_html', { result: '<p>New</p>' });   // change the table later
//   await view.putFile('/docs/a.md', 'changed');               // with disk: another program writes
//   await view.file('/docs/a.md')                              // with disk: what the path holds, or null
//   view.console  // [{ type, text }]   view.errors  // uncaught page errors
//   await view.close();
//
// Every call the page makes through window.__TARNWICK__ is recorded, framework operations too:
// 'event.listen', 'window.set_title', 'window.is_visible', 'window.close', 'dialog.message' (the
// page's alert), 'opener.open_url'. Those have defaults (listen registers the handler for emit,
// is_visible answers true); so do a few quiet host commands (see DEFAULT_ANSWERS). Any other
// command without an entry is rejected with "Command NAME not found", as the host does.
// An answer is { result } or { error }, with optional delay (ms, on the page's timers, so a fake
// clock holds it until advanced) and events ([{ event, payload }], sent right after the answer).

import { chromium } from 'playwright-core';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { dirname, join, normalize, extname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = normalize(join(here, '..', '..'));
export const SRC = join(ROOT, 'src');
export const ORIGIN = 'http://tarnwick.localhost';

const PAGE_SCRIPTS = ['bridge.js', 'dialog.js', 'opener.js', 'store.js']
  .map((name) => readFileSync(join(ROOT, 'platform', 'scripts', name), 'utf8'));

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export const DEFAULT_PREFERENCES = Object.freeze({
  theme: 'system', window_width: 900, window_height: 800,
  font_size: null, word_wrap: null, show_line_numbers: null,
});

export const DEFAULT_ANSWERS = Object.freeze({
  get_preferences: { result: DEFAULT_PREFERENCES },
  save_preferences: { result: null },
  get_syntax_css: { result: '' },
  broadcast_theme_change: { result: null },
  broadcast_scroll_sync: { result: null },
  broadcast_scroll_link: { result: null },
  get_file_path_from_window_label: { result: null },
  show_window: { result: null },
  start_file_watcher: { result: null },
  stop_file_watcher: { result: null },
  is_writable: { result: true },
  'window.set_title': { result: null },
  'window.is_visible': { result: true },
  'window.close': { result: null },
  'window.title': { result: 'Tarnwick' },
  'dialog.message': { result: null },
  'opener.open_url': { result: null },
});

export function chromiumPath() {
  const candidates = [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser'];
  return candidates.find((p) => p && existsSync(p));
}

export function launchBrowser() {
  const executablePath = chromiumPath();
  if (!executablePath) throw new Error('Chromium not found: install Debian\'s chromium or set CHROMIUM');
  return chromium.launch({ executablePath, headless: true, args: ['--no-sandbox'] });
}

// Functions of the table travel to the page as source text.
function encodeAnswer(answer) {
  if (typeof answer === 'function') return { fn: answer.toString() };
  if (Array.isArray(answer)) return { seq: answer.map(encodeAnswer) };
  return { value: answer === undefined ? { result: null } : answer };
}

// The decoded form of an answer as source text, functions included.
function answerSource(answer) {
  if (typeof answer === 'function') return `{ fn: (${answer.toString()}) }`;
  if (Array.isArray(answer)) return `{ seq: [${answer.map(answerSource).join(', ')}] }`;
  return `{ value: ${JSON.stringify(answer === undefined ? { result: null } : answer)} }`;
}

function encodeTable(table) {
  const out = {};
  for (const [cmd, answer] of Object.entries(table)) out[cmd] = encodeAnswer(answer);
  return out;
}

// Runs in the page before any other script: the host channel the bridge posts to.
function installScriptedHost({ label, table, globals, disk }) {
  const calls = [];
  const files = new Map();  // with a disk: path -> text written
  const counts = {};
  const listeners = {};  // event name -> listener ids
  let nextListener = 1;
  let pending = 0;
  let queued = 0;
  let delayed = 0;
  const decode = (entry) => {
    if (entry.fn) return { fn: (0, eval)('(' + entry.fn + ')') };
    if (entry.seq) return { seq: entry.seq.map(decode) };
    return entry;
  };
  const answers = {};
  for (const [cmd, entry] of Object.entries(table)) answers[cmd] = decode(entry);

  // A macrotask that fake timers do not hold back, like the host's answer arriving.
  const channel = new MessageChannel();
  const tasks = [];
  channel.port1.onmessage = () => {
    const task = tasks.shift();
    queued--;
    task();
  };
  const soon = (task) => {
    queued++;
    tasks.push(task);
    channel.port2.postMessage(null);
  };

  const pick = (entry, args, n) => {
    if (!entry) return null;
    if (entry.fn) return entry.fn(args, n) || { result: null };
    if (entry.seq) return pick(entry.seq[Math.min(n, entry.seq.length) - 1], args, n);
    return entry.value;
  };

  function dispatch(event, payload) {
    const ids = (listeners[event] || []).slice();
    window.__TARNWICK_IPC__.dispatch(ids, event, payload);
  }

  function answerFor(cmd, args, n) {
    if (cmd === 'event.listen' && !answers[cmd]) {
      const id = nextListener++;
      (listeners[args.event] = listeners[args.event] || []).push(id);
      return { result: id };
    }
    if (cmd === 'event.unlisten' && !answers[cmd]) {
      const ids = listeners[args.event] || [];
      const at = ids.indexOf(args.id);
      if (at >= 0) ids.splice(at, 1);
      return { result: null };
    }
    const answer = pick(answers[cmd], args, n);
    return answer || { error: 'Command ' + cmd + ' not found' };
  }

  function receive(text) {
    const message = JSON.parse(text);
    const cmd = message.cmd;
    const args = message.args;
    counts[cmd] = (counts[cmd] || 0) + 1;
    calls.push({ cmd, args });
    pending++;
    let answer;
    try {
      answer = answerFor(cmd, args, counts[cmd]);
    } catch (error) {
      answer = { error: 'scripted answer failed: ' + error };
    }
    // A file written holds its text from then on, as the host writes before it answers.
    if (disk && cmd === 'read_file' && files.has(args.path)) answer = { result: files.get(args.path), delay: answer.delay };
    if (disk && cmd === 'write_file' && !('error' in answer)) files.set(args.path, args.content);
    const settle = () => {
      pending--;
      const ok = !('error' in answer);
      window.__TARNWICK_IPC__.settle(message.id, ok, ok ? (answer.result ?? null) : answer.error);
      for (const e of answer.events || []) dispatch(e.event, e.payload === undefined ? null : e.payload);
    };
    if (answer.delay > 0) {
      delayed++;
      setTimeout(() => { delayed--; soon(settle); }, answer.delay);
    } else soon(settle);
  }

  Object.defineProperty(window, '__TARNWICK_INTERNALS__', { value: Object.freeze({ label }) });
  window.webkit = { messageHandlers: { tarnwick: { postMessage: receive } } };
  for (const [name, value] of Object.entries(globals || {})) window[name] = value;
  window.__HARNESS__ = {
    calls: () => calls.slice(),
    busy: () => pending + queued,
    // What goes on without the clock: calls answered at once, and what is queued.
    unclocked: () => pending - delayed + queued,
    setAnswer: (cmd, entry) => { answers[cmd] = entry; counts[cmd] = 0; },
    emit: (event, payload) => dispatch(event, payload),
    listening: (event) => (listeners[event] || []).length,
    putFile: (path, text) => { files.set(path, text); },
    file: (path) => (files.has(path) ? files.get(path) : null),
  };
}

// Waits until the harness's count `counter` ('busy': calls out and tasks queued; 'unclocked': the
// same less the answers waiting on a delay) is zero twice in a row: the page has settled.
async function settle(tab, counter, failure, timeout = 60000) {
  const end = Date.now() + timeout;
  let quiet = 0;
  while (quiet < 2) {
    if (Date.now() > end) throw new Error(failure);
    const busy = await tab.evaluate((name) => new Promise((resolve) => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => resolve(window.__HARNESS__ ? window.__HARNESS__[name]() : 0);
      ch.port2.postMessage(null);
    }), counter);
    quiet = busy === 0 ? quiet + 1 : 0;
    if (busy) await new Promise((r) => setTimeout(r, 10));
  }
}

function servePath(pathname, base) {
  const rel = decodeURIComponent(pathname).replace(/^\/+/, '');
  const tryFile = (p) => {
    const full = normalize(join(base, p));
    if (!full.startsWith(base)) return null;
    return existsSync(full) && statSync(full).isFile() ? full : null;
  };
  // The framework's fallbacks: the path, then with ".html", then "/index.html", then the viewer.
  return tryFile(rel) || tryFile(rel + '.html') || tryFile(join(rel, 'index.html')) || tryFile('index.html');
}

export async function openPage(browser, page = 'index.html', options = {}) {
  const {
    label = 'markdown-file-L2RvY3MvYS5tZA', answers = {}, globals = {}, clock = false,
    colorScheme = 'light', viewport = { width: 1000, height: 700 }, base = SRC, media, disk = false,
  } = options;
  const context = await browser.newContext({ colorScheme, viewport });
  const tab = await context.newPage();
  const view = { page: tab, context, console: [], errors: [] };
  tab.on('console', (msg) => view.console.push({ type: msg.type(), text: msg.text() }));
  tab.on('pageerror', (error) => view.errors.push(String(error)));
  await tab.route(ORIGIN + '/**', (route) => {
    const url = new URL(route.request().url());
    const file = servePath(url.pathname, base);
    if (!file) return route.fulfill({ status: 404, body: 'not found' });
    return route.fulfill({
      status: 200,
      contentType: MIME[extname(file)] || 'application/octet-stream',
      body: readFileSync(file),
    });
  });
  if (clock) {
    const start = new Date('2026-01-05T10:00:00Z');
    await tab.clock.install({ time: start });
    // Paused an hour ahead: before the page exists nothing is due, and time never runs past it.
    if (clock === 'paused') {
      await tab.clock.pauseAt(new Date(start.getTime() + 3600 * 1000));
      // Time moves only once what needs no time has happened: an answer given at once, and the
      // calls the page makes on it (a save's read before its write), are in before the clock
      // runs past the delays of what they start, however slowly the page gets there.
      const runFor = tab.clock.runFor.bind(tab.clock);
      tab.clock.runFor = async (ms) => {
        await settle(tab, 'unclocked', 'page did not settle before the clock moved');
        return runFor(ms);
      };
    }
  }
  if (media) await tab.emulateMedia(media);
  const table = encodeTable(Object.assign({}, DEFAULT_ANSWERS, answers));
  await tab.addInitScript(installScriptedHost, { label, table, globals, disk });
  for (const script of PAGE_SCRIPTS) await tab.addInitScript({ content: script });

  view.calls = () => tab.evaluate(() => window.__HARNESS__.calls());
  view.commands = async () => (await view.calls()).map((c) => c.cmd);
  view.alerts = async () => (await view.calls())
    .filter((c) => c.cmd === 'dialog.message').map((c) => c.args.message);
  view.emit = (event, payload = null) =>
    tab.evaluate(([e, p]) => window.__HARNESS__.emit(e, p), [event, payload]);
  // The answer's functions are made by the evaluation itself: the page's content-security policy
  // refuses eval in the page once it has loaded.
  view.answer = (cmd, answer) =>
    tab.evaluate(`window.__HARNESS__.setAnswer(${JSON.stringify(cmd)}, ${answerSource(answer)})`);
  view.putFile = (path, text) => tab.evaluate(([p, t]) => window.__HARNESS__.putFile(p, t), [path, text]);
  view.file = (path) => tab.evaluate((p) => window.__HARNESS__.file(p), path);
  view.listening = (event) => tab.evaluate((e) => window.__HARNESS__.listening(e), event);
  // Settled: no call waits for its answer and nothing is queued, twice in a row a frame apart.
  // With a fake clock, delayed answers count as busy until the clock runs past them.
  // The deadlines below only end a wait for a page that is stuck; a busy machine of two cores
  // can take several seconds for what a quiet one does at once.
  view.idle = (timeout = 60000) =>
    settle(tab, 'busy', 'page did not settle: calls still waiting for answers', timeout);
  // Lets `n` animation frames of the page run (real timers only): a scroll made before it has
  // had its scroll event, and the page's frame callbacks have run, whatever the machine's load.
  view.frames = (n = 2) => tab.evaluate((count) => new Promise((resolve) => {
    const step = (left) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
    step(count);
  }), n);
  // Waits until `fn(arg)`, run in the page, gives a truthy value. The pages' content-security
  // policy refuses the evaluation that Playwright's waitForFunction relies on.
  view.until = async (fn, arg, timeout = 60000) => {
    const end = Date.now() + timeout;
    while (!(await tab.evaluate(fn, arg))) {
      if (Date.now() > end) throw new Error('timed out waiting for ' + fn.toString());
      await new Promise((r) => setTimeout(r, 10));
    }
  };
  view.close = () => context.close();

  await tab.goto(`${ORIGIN}/${page}`);
  return view;
}

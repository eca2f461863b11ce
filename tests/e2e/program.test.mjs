// The real tarnwick program under Xvfb, driven through WebKitWebDriver: what start-up opens,
// what the state dump says about it, and the two ways the program ends (Quit from the menu and
// closing the last window), each with exit code 0 and a valid preferences file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const program = process.env.TARNWICK_PROGRAM;
const launcher = process.env.TARNWICK_LAUNCHER;
const outDir = process.env.TARNWICK_E2E_OUT || tmpdir();
const driverBinary = process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver';

let driver;
let base;
let home;
let runs = 0;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

async function call(method, path, body, timeout = 60000) {
  const response = await fetch(base + path, {
    method,
    signal: AbortSignal.timeout(timeout),
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

function base64url(text) {
  return Buffer.from(text, 'utf8').toString('base64url');
}

const storeFile = () => join(home, 'data', 'com.tarnwick.tarnwick', '.tarnwick.dat');

// One run of the program: a driver session on its first window, and where its exit code lands.
class Run {
  constructor(args) {
    runs += 1;
    this.exitFile = join(home, `exit-${runs}`);
    this.pidFile = join(home, `pid-${runs}`);
    this.args = [`--exit-file=${this.exitFile}`, `--pid-file=${this.pidFile}`, ...args];
  }

  async start() {
    const created = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: launcher, args: this.args } } },
    });
    this.session = created.sessionId;
    await call('POST', `/session/${this.session}/timeouts`, { script: 20000 });
    for (let i = 0; i < 200; ++i) {
      const ready = await this.sync('return !!window.__TARNWICK__ && document.readyState === "complete";');
      if (ready) return this;
      await sleep(50);
    }
    throw new Error('the page never got its bridge');
  }

  sync(script) {
    return call('POST', `/session/${this.session}/execute/sync`, { script, args: [] });
  }

  // The awaited value of `expression` in the page, as {ok, value} or {ok, error}.
  inPage(expression) {
    const script = `const done = arguments[arguments.length - 1];
      (async () => ${expression})().then((value) => done({ ok: true, value }),
                                        (error) => done({ ok: false, error: String(error) }));`;
    return call('POST', `/session/${this.session}/execute/async`, { script, args: [] });
  }

  async invoke(command, args = {}) {
    const answer = await this.inPage(`__TARNWICK__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  }

  async screenshot(name) {
    const png = Buffer.from(await call('GET', `/session/${this.session}/screenshot`), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    writeFileSync(join(outDir, name), png);
  }

  // Focuses the program's visible window and types the keys through the X server.
  async pressKeys(keys) {
    const pid = readFileSync(this.pidFile, 'utf8').trim();
    const found = execFileSync('xdotool', ['search', '--sync', '--onlyvisible', '--pid', pid], { encoding: 'utf8' });
    const window = found.trim().split('\n')[0];
    execFileSync('xdotool', ['windowfocus', '--sync', window]);
    execFileSync('xdotool', ['key', '--clearmodifiers', keys]);
  }

  // The exit code once the program has ended by itself.
  async exitCode(timeout = 20000) {
    for (let waited = 0; waited < timeout; waited += 50) {
      if (existsSync(this.exitFile)) return Number(readFileSync(this.exitFile, 'utf8').trim());
      await sleep(50);
    }
    return undefined;
  }

  // Ends the session; the program is stopped by its id when it is still running.
  async end() {
    if (this.session) {
      await Promise.race([call('DELETE', `/session/${this.session}`, undefined, 10000).catch(() => {}), sleep(10000)]);
      this.session = undefined;
    }
    if (!existsSync(this.exitFile) && existsSync(this.pidFile)) {
      try {
        process.kill(Number(readFileSync(this.pidFile, 'utf8')), 'SIGTERM');
      } catch {
        // already gone
      }
    }
  }
}

before(async () => {
  assert.ok(program && launcher, 'TARNWICK_PROGRAM and TARNWICK_LAUNCHER name the program under test');
  home = mkdtempSync(join(tmpdir(), 'tarnwick-program-e2e-'));
  mkdirSync(join(home, 'data'));
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  driver = spawn(driverBinary, [`--port=${port}`], {
    stdio: ['ignore', 'inherit', 'inherit'],
    env: { ...process.env, TARNWICK_AUTOMATION: '1', TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data') },
  });
  for (let i = 0; i < 100; ++i) {
    try {
      if ((await fetch(base + '/status', { signal: AbortSignal.timeout(2000) })).ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}, { timeout: 60000 });

after(async () => {
  if (driver) driver.kill();
  if (home) rmSync(home, { recursive: true, force: true });
}, { timeout: 60000 });

// Runs `body` with a started program; the session and the program end whatever happens.
async function withProgram(args, body) {
  const run = new Run(args);
  try {
    await run.start();
    await body(run);
  } finally {
    await run.end();
  }
}

test('started with a file, one viewer for it; Quit from the menu ends with 0', { timeout: 120000 }, async () => {
  const file = join(home, 'README.md');
  writeFileSync(file, '# Read me\n\nSome *text*.\n');
  await withProgram([file], async (run) => {
    const label = `markdown-file-${base64url(file)}`;
    assert.deepEqual(await run.inPage('__TARNWICK__.currentWindow.label'), { ok: true, value: label });
    assert.deepEqual((await run.invoke('get_all_windows')).map((w) => w.label), [label]);
    assert.equal(await run.invoke('debug_dump_state'),
      `AppState Debug:\n- setup_complete: true\n- opened_files: []\n- open_windows: {"${file}": "${label}"}`);
    await run.screenshot('program-with-file.png');

    await run.invoke('save_preferences',
      { preferences: { theme: 'dark', window_width: 1000, window_height: 700 } });
    // Quit's accelerator, typed as a user types it: the page does not take Ctrl+Q, so the menu does.
    await run.pressKeys('ctrl+q');
    assert.equal(await run.exitCode(), 0);
    const stored = JSON.parse(readFileSync(storeFile(), 'utf8'));
    assert.equal(stored.preferences.theme, 'dark');
    assert.equal(stored.preferences.window_width, 1000);
  });
});

test('started without a file, one untitled viewer; closing it ends with 0', { timeout: 120000 }, async () => {
  await withProgram([], async (run) => {
    const label = await run.inPage('__TARNWICK__.currentWindow.label');
    assert.ok(label.ok);
    assert.match(label.value, /^markdown-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual((await run.invoke('get_all_windows')).map((w) => w.label), [label.value]);
    assert.equal(await run.invoke('debug_dump_state'),
      'AppState Debug:\n- setup_complete: true\n- opened_files: []\n- open_windows: {}');
    await run.screenshot('program-untitled.png');

    await run.invoke('save_preferences',
      { preferences: { theme: 'light', window_width: 900, window_height: 800, font_size: 15 } });
    rmSync(storeFile());
    // The close must not wait for an answer: the program is gone once its window is.
    await run.inPage('(__TARNWICK__.currentWindow.close(), null)').catch(() => {});
    assert.equal(await run.exitCode(), 0);
    const stored = JSON.parse(readFileSync(storeFile(), 'utf8'));
    assert.equal(stored.preferences.theme, 'light');
    assert.equal(stored.preferences.font_size, 15);
  });
});

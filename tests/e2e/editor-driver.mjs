// Drives the real tarnwick program through WebKitWebDriver for the editor's end-to-end test and
// its benchmark: a driver, and runs of the program on one file, switching between its windows.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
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
export let home;
let runs = 0;

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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

export async function call(method, path, body, timeout = 60000) {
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

export async function until(what, check, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// One run of the program with a file: a driver session that starts on its viewer.
export class Run {
  constructor(file) {
    runs += 1;
    this.exitFile = join(home, `exit-${runs}`);
    this.pidFile = join(home, `pid-${runs}`);
    this.args = [`--exit-file=${this.exitFile}`, `--pid-file=${this.pidFile}`, file];
  }

  async start() {
    const created = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: launcher, args: this.args } } },
    });
    this.session = created.sessionId;
    await call('POST', `/session/${this.session}/timeouts`, { script: 20000 });
    this.viewer = await call('GET', `/session/${this.session}/window`);
    await until('the viewer page', () => this.sync('return !!window.__TARNWICK__ && document.readyState === "complete";'));
    return this;
  }

  sync(script) {
    return call('POST', `/session/${this.session}/execute/sync`, { script, args: [] });
  }

  switchTo(handle) {
    return call('POST', `/session/${this.session}/window`, { handle });
  }

  // Clicks Edit in the viewer and switches to the editor window that opens, once it has loaded.
  async openEditor() {
    const before = await call('GET', `/session/${this.session}/window/handles`);
    await this.switchTo(this.viewer);
    await until('the viewer to render its file', () => this.sync(`const edit = document.getElementById('edit-btn');
      return !!edit && !edit.disabled && document.getElementById('markdown-content').textContent.length > 0;`), 20000);
    await this.sync("document.getElementById('edit-btn').click(); return null;");
    const handles = await until('the editor window', async () => {
      const now = await call('GET', `/session/${this.session}/window/handles`);
      return now.length > before.length && now;
    });
    this.editor = handles.find((h) => !before.includes(h));
    await this.switchTo(this.editor);
    await until('the editor to load', () => this.sync(
      "return document.getElementById('editor-status').textContent === 'Loaded';"));
  }

  async type(text) {
    const found = await call('POST', `/session/${this.session}/element`, { using: 'css selector', value: '#editor-textarea' });
    await call('POST', `/session/${this.session}/element/${Object.values(found)[0]}/value`, { text });
  }

  async screenshot(name) {
    const png = Buffer.from(await call('GET', `/session/${this.session}/screenshot`), 'base64');
    writeFileSync(join(outDir, name), png);
  }

  async exitCode(timeout = 15000) {
    for (let waited = 0; waited < timeout; waited += 50) {
      if (existsSync(this.exitFile)) return Number(readFileSync(this.exitFile, 'utf8').trim());
      await sleep(50);
    }
    return undefined;
  }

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

// Starts WebKitWebDriver with a fresh home for the program's data.
export async function startDriver() {
  assert.ok(program && launcher, 'TARNWICK_PROGRAM and TARNWICK_LAUNCHER name the program under test');
  home = mkdtempSync(join(tmpdir(), 'tarnwick-editor-e2e-'));
  mkdirSync(join(home, 'data'));
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  driver = spawn(driverBinary, [`--port=${port}`], {
    stdio: ['ignore', 'inherit', 'inherit'],
    env: { ...process.env, TARNWICK_AUTOMATION: '1', TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data') },
  });
  await until('WebKitWebDriver', async () => {
    try {
      return (await fetch(base + '/status', { signal: AbortSignal.timeout(2000) })).ok;
    } catch {
      return false;
    }
  });
}

export function stopDriver() {
  if (driver) driver.kill();
  if (home) rmSync(home, { recursive: true, force: true });
}

// Runs `body` with a started program on `file`; the session and the program end whatever happens.
export async function withProgram(file, body) {
  const run = new Run(file);
  try {
    await run.start();
    await body(run);
  } finally {
    await run.end();
  }
}


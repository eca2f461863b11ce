// Drives the real tarnwick program through WebKitWebDriver for the editor's end-to-end test and
// its benchmark: a driver, and runs of the program on one file, switching between its windows.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, ProgramRun, sleep, until } from './webdriver.mjs';

export { sleep, until };

const program = process.env.TARNWICK_PROGRAM;
const launcher = process.env.TARNWICK_LAUNCHER;
const outDir = process.env.TARNWICK_E2E_OUT || tmpdir();

let driver;
export let home;

export function call(method, path, body, timeout) {
  return driver.call(method, path, body, timeout);
}

// One run of the program with a file: a driver session that starts on its viewer.
export class Run extends ProgramRun {
  constructor(file) {
    super(driver, launcher, home, [file]);
  }

  async start() {
    await super.start();
    this.session = this.driven.id;
    this.viewer = this.driven.first;
    return this;
  }

  sync(script) {
    return this.driven.sync(script);
  }

  switchTo(handle) {
    return this.driven.switchTo(handle);
  }

  // Clicks Edit in the viewer and switches to the editor window that opens, once its status
  // line shows `status` (within `timeout` ms: a long file takes a while to load).
  async openEditor(status = 'Loaded', timeout = 60000) {
    const before = await this.driven.handles();
    await this.switchTo(this.viewer);
    await until('the viewer to render its file', () => this.sync(`const edit = document.getElementById('edit-btn');
      return !!edit && !edit.disabled && document.getElementById('markdown-content').textContent.length > 0;`), 60000);
    await this.sync("document.getElementById('edit-btn').click(); return null;");
    const handles = await until('the editor window', async () => {
      const now = await this.driven.handles();
      return now.length > before.length && now;
    });
    this.editor = handles.find((h) => !before.includes(h));
    await this.switchTo(this.editor);
    await until('the editor to load', () => this.sync(
      `return document.getElementById('editor-status').textContent === ${JSON.stringify(status)};`), timeout);
  }

  type(text) {
    return this.driven.type('#editor-textarea', text);
  }

  async screenshot(name) {
    await this.driven.screenshot(join(outDir, name));
  }

  async end() {
    this.session = undefined;
    await super.end();
  }
}

// Starts WebKitWebDriver with a fresh home for the program's data; `env` is added to the
// program's environment.
export async function startDriver(env = {}) {
  assert.ok(program && launcher, 'TARNWICK_PROGRAM and TARNWICK_LAUNCHER name the program under test');
  home = mkdtempSync(join(tmpdir(), 'tarnwick-editor-e2e-'));
  mkdirSync(join(home, 'data'));
  driver = await Driver.start({ TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data'), ...env });
}

export function stopDriver() {
  if (driver) driver.stop();
  // A program that is still ending may write into its data folder meanwhile; what it leaves
  // in the temporary folder is not worth failing for.
  try {
    if (home) rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch (error) {
    console.error(`could not remove ${home}: ${error.message}`);
  }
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


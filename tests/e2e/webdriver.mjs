// The WebKitWebDriver side of the end-to-end tests and benchmarks: starting a driver on a free
// port, its HTTP protocol, and a session on a program with the helpers the tests share.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createServer } from 'node:net';

export const driverBinary = process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// Polls `check` until it gives a truthy value, which it returns; fails after `timeout` ms.
// The deadline ends a wait for a program that is stuck; on a loaded machine of two cores a window
// or a page can take tens of seconds to come.
export async function until(what, check, timeout = 60000, interval = 50) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// One WebKitWebDriver process. `env` is added to this process's environment, with automation
// on; `cwd` is the folder the driver, and so the program, starts in.
export class Driver {
  static async start(env = {}, { cwd } = {}) {
    const port = await freePort();
    const driver = new Driver(`http://127.0.0.1:${port}`);
    driver.process = spawn(driverBinary, [`--port=${port}`], {
      cwd,
      stdio: ['ignore', 'inherit', 'inherit'],
      env: { ...process.env, TARNWICK_AUTOMATION: '1', ...env },
    });
    await until('WebKitWebDriver', async () => {
      try {
        return (await fetch(driver.base + '/status', { signal: AbortSignal.timeout(2000) })).ok;
      } catch {
        return false;
      }
    }, 20000, 100);
    return driver;
  }

  constructor(base) {
    this.base = base;
  }

  async call(method, path, body, timeout = 60000) {
    const response = await fetch(this.base + path, {
      method,
      signal: AbortSignal.timeout(timeout),
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // A session on `binary` started with `args`, once its first page has its bridge.
  async session(binary, args = [], { scriptTimeout = 20000 } = {}) {
    const created = await this.call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    const session = new Session(this, created.sessionId);
    try {
      await session.call('POST', '/timeouts', { script: scriptTimeout });
      session.first = await session.call('GET', '/window');
      // A first web process on a busy small machine can take a good while to start.
      await until('the page and its bridge',
        () => session.sync('return !!window.__TARNWICK__ && document.readyState === "complete";'), 60000);
    } catch (error) {
      // The driver takes one session at a time: a program that did not come up must not keep
      // the next test from starting its own.
      await session.end();
      throw error;
    }
    return session;
  }

  stop() {
    if (this.process) this.process.kill();
    this.process = undefined;
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  call(method, path, body, timeout) {
    return this.driver.call(method, `/session/${this.id}${path}`, body, timeout);
  }

  sync(script, timeout) {
    return this.call('POST', '/execute/sync', { script, args: [] }, timeout);
  }

  // The awaited value of `expression` in the current window's page, as {ok, value} or {ok, error}.
  inPage(expression, timeout) {
    const script = `const done = arguments[arguments.length - 1];
      (async () => ${expression})().then((value) => done({ ok: true, value }),
                                        (error) => done({ ok: false, error: String(error) }));`;
    return this.call('POST', '/execute/async', { script, args: [] }, timeout);
  }

  // Waits until the page's `expression` is truthy.
  waitFor(what, expression, timeout = 10000) {
    return until(what, () => this.sync(`return ${expression};`), timeout);
  }

  async element(selector) {
    const found = await this.call('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(found)[0];
  }

  async type(selector, text) {
    await this.call('POST', `/element/${await this.element(selector)}/value`, { text });
  }

  async click(selector) {
    await this.call('POST', `/element/${await this.element(selector)}/click`, {});
  }

  switchTo(handle) {
    return this.call('POST', '/window', { handle });
  }

  handles() {
    return this.call('GET', '/window/handles');
  }

  title() {
    return this.call('GET', '/title');
  }

  // Saves the window's picture as PNG at `file` and returns its bytes.
  async screenshot(file) {
    const png = Buffer.from(await this.call('GET', '/screenshot'), 'base64');
    if (png.subarray(1, 4).toString() !== 'PNG') throw new Error('the screenshot is not a PNG');
    writeFileSync(file, png);
    return png;
  }

  // Ends the session, waiting at most `limit` ms: a program that is going away may not answer.
  async end(limit = 10000) {
    await Promise.race([this.call('DELETE', '', undefined, limit).catch(() => {}), sleep(limit)]);
  }
}

let programRuns = 0;

// One run of the real program through the launcher: a driver session on its first window, and
// the files where the launcher leaves the program's exit code and process id.
export class ProgramRun {
  constructor(driver, launcher, home, args) {
    programRuns += 1;
    this.driver = driver;
    this.launcher = launcher;
    this.exitFile = join(home, `exit-${programRuns}`);
    this.pidFile = join(home, `pid-${programRuns}`);
    this.args = [`--exit-file=${this.exitFile}`, `--pid-file=${this.pidFile}`, ...args];
  }

  async start() {
    this.driven = await this.driver.session(this.launcher, this.args);
    return this;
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
    if (this.driven) {
      await this.driven.end();
      this.driven = undefined;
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

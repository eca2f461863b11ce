// Drives the end-to-end program through WebKitWebDriver's HTTP protocol: a host command round
// trip, a rejection, an event, a refused framework operation, and a screenshot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const app = process.env.TARNWICK_E2E_APP;
const outDir = process.env.TARNWICK_E2E_OUT || tmpdir();
const driverBinary = process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver';

let driver;
let base;
let session;
let dataDir;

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

async function call(method, path, body) {
  const response = await fetch(base + path, {
    method,
    signal: AbortSignal.timeout(60000),
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

// Runs `body` in the page; `done` gets {ok, value} or {ok, error} of the awaited expression.
function inPage(expression) {
  const script = `const done = arguments[arguments.length - 1];
    (async () => ${expression})().then((value) => done({ ok: true, value }),
                                      (error) => done({ ok: false, error: String(error) }));`;
  return call('POST', `/session/${session}/execute/async`, { script, args: [] });
}

async function waitForDriver() {
  for (let i = 0; i < 100; ++i) {
    try {
      const status = await fetch(base + '/status', { signal: AbortSignal.timeout(2000) });
      if (status.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

before(async () => {
  assert.ok(app, 'TARNWICK_E2E_APP names the program under test');
  dataDir = mkdtempSync(join(tmpdir(), 'tarnwick-e2e-'));
  const port = await freePort();
  base = `http://127.0.0.1:${port}`;
  driver = spawn(driverBinary, [`--port=${port}`], {
    stdio: ['ignore', 'inherit', 'inherit'],
    env: { ...process.env, TARNWICK_AUTOMATION: '1', TARNWICK_E2E_DATA: dataDir },
  });
  await waitForDriver();
  const created = await call('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: app, args: [] },
      },
    },
  });
  session = created.sessionId;
  await call('POST', `/session/${session}/timeouts`, { script: 20000 });
  // The page reports itself loaded through the bridge; wait until the bridge is there.
  for (let i = 0; i < 100; ++i) {
    const ready = await call('POST', `/session/${session}/execute/sync`, {
      script: 'return !!window.__TARNWICK__ && document.readyState === "complete";', args: [],
    });
    if (ready) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('the page never got its bridge');
}, { timeout: 120000 });

after(async () => {
  if (session) {
    await Promise.race([call('DELETE', `/session/${session}`).catch(() => {}),
      new Promise((r) => setTimeout(r, 10000))]);
  }
  if (driver) driver.kill();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}, { timeout: 30000 });

test('the window shows the embedded test page', { timeout: 60000 }, async () => {
  const title = await call('GET', `/session/${session}/title`);
  assert.equal(title, 'Tarnwick end-to-end page');
  const url = await call('GET', `/session/${session}/url`);
  assert.equal(url, 'tarnwick://localhost/index.html');
  const label = await inPage('__TARNWICK__.currentWindow.label');
  assert.deepEqual(label, { ok: true, value: 'e2e-main' });
});

test('a host command answers through the bridge', { timeout: 60000 }, async () => {
  assert.deepEqual(await inPage("__TARNWICK__.invoke('greet', { name: 'Ada' })"),
    { ok: true, value: 'Hello, Ada!' });
  await inPage("e2eLog('greet answered')");
});

test('failures reach the page as their texts', { timeout: 60000 }, async () => {
  assert.deepEqual(await inPage("__TARNWICK__.invoke('fail_on_purpose')"),
    { ok: false, error: 'Failed to do it: on purpose' });
  assert.deepEqual(await inPage("__TARNWICK__.invoke('greet', {})"), {
    ok: false,
    error: 'invalid args `name` for command `greet`: command greet missing required key name',
  });
  assert.deepEqual(await inPage("__TARNWICK__.invoke('no_such_command')"),
    { ok: false, error: 'Command no_such_command not found' });
});

test('a host event reaches a listener with its payload', { timeout: 60000 }, async () => {
  const got = await inPage(`new Promise(async (resolve) => {
      const stop = await __TARNWICK__.listen('announcement', async (e) => { await stop(); resolve(e.payload); });
      await __TARNWICK__.invoke('announce');
    })`);
  assert.deepEqual(got, { ok: true, value: { from: 'host', n: 3 } });
  await inPage("e2eLog('event received')");
});

test('a framework operation outside the capability is refused', { timeout: 60000 }, async () => {
  assert.deepEqual(await inPage("__TARNWICK__.invoke('window.minimize', { label: 'e2e-main' })"),
    { ok: false, error: 'Command window.minimize not allowed by ACL' });
  assert.deepEqual(await inPage("__TARNWICK__.currentWindow.setTitle('Retitled by the page')"),
    { ok: true, value: null });
  assert.deepEqual(await inPage("__TARNWICK__.invoke('window.title', { label: 'e2e-main' })"),
    { ok: true, value: 'Retitled by the page' });
  assert.deepEqual(await inPage("__TARNWICK__.opener.openUrl('/relative/page.md')"),
    { ok: false, error: 'Not allowed to open url /relative/page.md' });
  await inPage("e2eLog('refusals checked')");
});

test('a screenshot of the window is saved', { timeout: 60000 }, async () => {
  // Let the page paint the log lines before the picture is taken.
  await inPage('new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
  const png = Buffer.from(await call('GET', `/session/${session}/screenshot`), 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.ok(png.length > 1000);
  writeFileSync(join(outDir, 'e2e-screenshot.png'), png);
});

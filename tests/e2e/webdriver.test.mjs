// Drives the end-to-end program through WebKitWebDriver's HTTP protocol: a host command round
// trip, a rejection, an event, a refused framework operation, and a screenshot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver } from './webdriver.mjs';

const app = process.env.TARNWICK_E2E_APP;
const outDir = process.env.TARNWICK_E2E_OUT || tmpdir();

let driver;
let session;
let dataDir;

const call = (method, path, body) => session.call(method, path, body);
const inPage = (expression) => session.inPage(expression);

before(async () => {
  assert.ok(app, 'TARNWICK_E2E_APP names the program under test');
  dataDir = mkdtempSync(join(tmpdir(), 'tarnwick-e2e-'));
  driver = await Driver.start({ TARNWICK_E2E_DATA: dataDir });
  session = await driver.session(app);
}, { timeout: 120000 });

after(async () => {
  if (session) await session.end();
  if (driver) driver.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
}, { timeout: 30000 });

test('the window shows the embedded test page', { timeout: 60000 }, async () => {
  const title = await call('GET', '/title');
  assert.equal(title, 'Tarnwick end-to-end page');
  const url = await call('GET', '/url');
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
  const png = Buffer.from(await call('GET', '/screenshot'), 'base64');
  assert.equal(png.subarray(1, 4).toString(), 'PNG');
  assert.ok(png.length > 1000);
  writeFileSync(join(outDir, 'e2e-screenshot.png'), png);
});

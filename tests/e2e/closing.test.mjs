// Closing a window by the window manager's close button, and ending the program by Quit, give
// a page that holds unsaved text the chance to write it first; a page that never lets go cannot
// keep the program alive for more than a few seconds. Each case runs a fresh program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, sleep } from './webdriver.mjs';

const app = process.env.TARNWICK_E2E_APP;
const wmClose = process.env.TARNWICK_WM_CLOSE;
const TITLE = 'Tarnwick end-to-end';

// A program on the closing page, driven by its own WebKitWebDriver.
async function startProgram() {
  const dataDir = mkdtempSync(join(tmpdir(), 'tarnwick-closing-'));
  const driver = await Driver.start({ TARNWICK_E2E_DATA: dataDir, TARNWICK_E2E_PAGE: 'closing.html' });
  const session = await driver.session(app);
  const program = {
    dataDir,
    run: (script) => session.sync(script),
    type: (text) => session.type('#text', text),
    closeByWindowManager() {
      const result = spawnSync(wmClose, [TITLE], { encoding: 'utf8' });
      assert.equal(result.status, 0, result.stderr);
    },
    saved() {
      const file = join(dataDir, 'saved.txt');
      return existsSync(file) ? readFileSync(file, 'utf8') : null;
    },
    // Milliseconds until the program has ended, with its exit code; fails after `limit` ms.
    async ended(limit) {
      const start = Date.now();
      const file = join(dataDir, 'exit-code');
      while (!existsSync(file) || readFileSync(file, 'utf8') === '') {
        if (Date.now() - start > limit) throw new Error(`the program still runs after ${limit} ms`);
        await sleep(25);
      }
      return { code: Number(readFileSync(file, 'utf8')), ms: Date.now() - start };
    },
    async stop() {
      await session.end(5000);
      driver.stop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
  return program;
}

test('a page without edits closes at once by the window manager', { timeout: 90000 }, async () => {
  const program = await startProgram();
  try {
    program.closeByWindowManager();
    const ended = await program.ended(3000);
    assert.equal(ended.code, 0);
    assert.equal(program.saved(), null);
  } finally {
    await program.stop();
  }
});

// Each row: how the program is told to end, and how long the page's save takes.
const endings = [
  { how: 'the window manager', end: (p) => p.closeByWindowManager(), delayMs: 1500 },
  { how: 'Quit', end: (p) => p.run("__TARNWICK__.invoke('quit'); return null;"), delayMs: 1500 },
  { how: 'Quit, with a quick save', end: (p) => p.run("__TARNWICK__.invoke('quit'); return null;"), delayMs: 0 },
];
for (const { how, end, delayMs } of endings) {
  test(`text typed just before closing by ${how} is written first`, { timeout: 90000 }, async () => {
    const program = await startProgram();
    try {
      await program.run(`window.saveDelayMs = ${delayMs}; return null;`);
      await program.type('every typed character');
      await end(program);
      const ended = await program.ended(4500);
      assert.equal(ended.code, 0);
      assert.equal(program.saved(), 'every typed character');
    } finally {
      await program.stop();
    }
  });
}

// A window opened while Quit waits for a page's save (the menu's New Window, or an editor the
// page asked for) is closed too, and the program ends once the save is written.
test('a window made after Quit began does not keep the program alive', { timeout: 90000 }, async () => {
  const program = await startProgram();
  try {
    await program.run('window.saveDelayMs = 1500; return null;');
    await program.type('written before the end');
    await program.run("__TARNWICK__.invoke('quit'); return null;");
    await sleep(300);
    await program.run("__TARNWICK__.invoke('open_window'); return null;");
    const ended = await program.ended(6000);
    assert.equal(ended.code, 0);
    assert.equal(program.saved(), 'written before the end');
  } finally {
    await program.stop();
  }
});

// A page that is stuck, or whose save never comes back, is closed after the bound.
const stuck = [
  { what: 'a hung page', prepare: (p) => p.run('window.hangSoon(); return null;') },
  { what: 'a save that never ends', prepare: (p) => p.run('window.saveDelayMs = 600000; return null;') },
];
for (const { what, prepare } of stuck) {
  test(`${what} keeps the program alive only a few seconds`, { timeout: 90000 }, async () => {
    const program = await startProgram();
    try {
      await program.type('held');
      await prepare(program);
      await sleep(200);
      program.closeByWindowManager();
      const ended = await program.ended(9000);
      assert.equal(ended.code, 0);
      assert.ok(ended.ms >= 3000, `closed after ${ended.ms} ms, before the page had its chance`);
    } finally {
      await program.stop();
    }
  });
}

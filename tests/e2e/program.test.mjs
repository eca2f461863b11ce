// The real tarnwick program under Xvfb, driven through WebKitWebDriver: what start-up opens,
// what the state dump says about it, and the two ways the program ends (Quit from the menu and
// closing the last window), each with exit code 0 and a valid preferences file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, ProgramRun, sleep } from './webdriver.mjs';
import { keys, windowNamed } from './xwindows.mjs';

const program = process.env.TARNWICK_PROGRAM;
const launcher = process.env.TARNWICK_LAUNCHER;
const outDir = process.env.TARNWICK_E2E_OUT || tmpdir();

let driver;
let home;

function base64url(text) {
  return Buffer.from(text, 'utf8').toString('base64url');
}

const storeFile = () => join(home, 'data', 'com.tarnwick.tarnwick', '.tarnwick.dat');

// One run of the program: a driver session on its first window, and where its exit code lands.
class Run extends ProgramRun {
  constructor(args) {
    super(driver, launcher, home, args);
  }

  // The awaited value of `expression` in the page, as {ok, value} or {ok, error}.
  inPage(expression) {
    return this.driven.inPage(expression);
  }

  async invoke(command, args = {}) {
    const answer = await this.inPage(`__TARNWICK__.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`);
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  }

  async screenshot(name) {
    await this.driven.screenshot(join(outDir, name));
  }

  // Focuses the program's visible window and types the keys through the X server.
  async pressKeys(names) {
    const pid = readFileSync(this.pidFile, 'utf8').trim();
    await keys(await windowNamed('^Tarnwick', { pid }), names);
  }
}

before(async () => {
  assert.ok(program && launcher, 'TARNWICK_PROGRAM and TARNWICK_LAUNCHER name the program under test');
  home = mkdtempSync(join(tmpdir(), 'tarnwick-program-e2e-'));
  mkdirSync(join(home, 'data'));
  driver = await Driver.start({ TARNWICK_PROGRAM: program, XDG_DATA_HOME: join(home, 'data') });
}, { timeout: 60000 });

after(async () => {
  if (driver) driver.stop();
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

    // The window's size from its showing is saved 450 ms after it was set; let that save go by
    // first, or it replaces the width chosen below.
    await sleep(1000);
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
    // The close must not wait for an answer: the program is gone once its window is.
    await run.inPage('(__TARNWICK__.currentWindow.close(), null)').catch(() => {});
    assert.equal(await run.exitCode(), 0);
    const stored = JSON.parse(readFileSync(storeFile(), 'utf8'));
    assert.equal(stored.preferences.theme, 'light');
    assert.equal(stored.preferences.font_size, 15);
  });
});

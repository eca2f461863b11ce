// The editor in the real tarnwick program against a file that changes under it: another program
// writes the file, or a second editor of the same file saves it. No save writes over that
// unseen: the status says so, the text stays in the editor, and the user's own save or close
// then writes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { appendFileSync, readFileSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call, home, sleep, startDriver, stopDriver, until, withProgram } from './editor-driver.mjs';
import { exactly, keys, windowNamed } from './xwindows.mjs';

const wmClose = process.env.TARNWICK_WM_CLOSE;
const CHANGED_ON_DISK = 'Changed on disk: save again to overwrite';
const CHANGED_ON_CLOSE = 'Changed on disk: close again to overwrite';

before(async () => {
  assert.ok(wmClose, 'TARNWICK_WM_CLOSE names the close helper');
  await startDriver();
}, { timeout: 60000 });
after(() => stopDriver(), { timeout: 60000 });

let files = 0;
const original = `# Notes\n\n${Array.from({ length: 30 }, (_, i) => `Paragraph ${i + 1} of the notes.`).join('\n\n')}\n`;

function newFile() {
  files += 1;
  const name = `notes-${files}.md`;
  const file = join(home, name);
  writeFileSync(file, original);
  return { file, name, title: `Tarnwick Editor - ${name}` };
}

const statusOf = (run) => run.sync("return document.getElementById('editor-status').textContent;");
const textOf = (run) => run.sync("return document.getElementById('editor-textarea').value;");

// An auto-save has had its chance: the status shows the save's outcome, and nothing more is
// written in the next second and a half (a bounded wait for something that must not happen).
async function nothingWrittenOver(file, expected) {
  await sleep(1500);
  assert.equal(readFileSync(file, 'utf8'), expected);
}

// Each row: how the other program changes the file. The second keeps the size and the time of
// the file as the editor read it, so only the text tells the change.
const changes = [
  ['appends a line', (file) => appendFileSync(file, 'Added elsewhere.\n')],
  ['writes text of the same size at the same time', (file) => {
    const { atime, mtime } = statSync(file);
    writeFileSync(file, original.replace('Paragraph 7 ', 'Paragraph 8 '));
    utimesSync(file, atime, mtime);
  }],
];
for (const [how, change] of changes) {
  test(`another program ${how}: typing keeps that change and warns; Ctrl+S then writes`, { timeout: 120000 }, async () => {
    const { file, title } = newFile();
    await withProgram(file, async (run) => {
      await run.openEditor();
      change(file);
      const outside = readFileSync(file, 'utf8');
      assert.notEqual(outside, original);
      await run.type('Typed in the editor.');
      await until('the warning', async () => (await statusOf(run)) === CHANGED_ON_DISK, 10000);
      await nothingWrittenOver(file, outside);
      assert.equal(await statusOf(run), CHANGED_ON_DISK);
      await run.screenshot(`editor-changed-on-disk-${files}.png`);

      await keys(await windowNamed(exactly(title)), 'ctrl+s');
      await until('the save over the change', () => readFileSync(file, 'utf8') === `${original}Typed in the editor.`, 10000);
      await until('"Saved"', async () => (await statusOf(run)) === 'Saved');
    });
  });
}

test('two editors of one file: a save over the other\'s is warned about, and no text is lost unseen', { timeout: 180000 }, async () => {
  const { file } = newFile();
  await withProgram(file, async (run) => {
    await run.openEditor();
    const first = run.editor;
    await run.openEditor();
    const second = run.editor;
    assert.notEqual(first, second);
    const ctrlS = () => run.driven.type('#editor-textarea', '\uE009s\uE000');

    await run.switchTo(first);
    await run.type(' one');
    await until('the first editor\'s save', () => readFileSync(file, 'utf8') === `${original} one`, 10000);

    await run.switchTo(second);
    await run.type(' two');
    await until('the second editor\'s warning', async () => (await statusOf(run)) === CHANGED_ON_DISK, 10000);
    await nothingWrittenOver(file, `${original} one`);
    assert.equal(await textOf(run), `${original} two`);

    // Told, the user of the second editor saves over the first one's text.
    await ctrlS();
    await until('the second editor\'s save', () => readFileSync(file, 'utf8') === `${original} two`, 10000);
    assert.equal(await statusOf(run), 'Saved');

    // The first editor does not write over that unseen either: its text stays with it.
    await run.switchTo(first);
    await run.type(' three');
    await until('the first editor\'s warning', async () => (await statusOf(run)) === CHANGED_ON_DISK, 10000);
    await nothingWrittenOver(file, `${original} two`);
    assert.equal(await textOf(run), `${original} one three`);
  });
});

// The change is made twice: the typing's auto-save shows the first, and the close finds the
// second, which nobody has seen yet, whenever the auto-save ran.
test('the window manager\'s close over an unseen change keeps the editor and says so; the next one writes', { timeout: 120000 }, async () => {
  const { file, title } = newFile();
  await withProgram(file, async (run) => {
    await run.openEditor();
    appendFileSync(file, 'Added elsewhere.\n');
    await run.type(' last words');
    await until('the auto-save\'s warning', async () => (await statusOf(run)) === CHANGED_ON_DISK, 10000);
    appendFileSync(file, 'And more.\n');
    const changed = readFileSync(file, 'utf8');
    const closeByWindowManager = () => {
      const result = spawnSync(wmClose, [title], { encoding: 'utf8' });
      assert.equal(result.status, 0, result.stderr);
    };
    closeByWindowManager();
    await until('the warning', async () => (await statusOf(run)) === CHANGED_ON_CLOSE, 10000);
    await sleep(6000);   // past the host's bound for a page that holds its window
    assert.ok((await call('GET', `/session/${run.session}/window/handles`)).includes(run.editor));
    assert.equal(readFileSync(file, 'utf8'), changed);

    closeByWindowManager();
    await until('the editor window to go', async () =>
      !(await call('GET', `/session/${run.session}/window/handles`)).includes(run.editor));
    assert.equal(readFileSync(file, 'utf8'), `${original} last words`);
  });
});

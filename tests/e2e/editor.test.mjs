// The editor in the real tarnwick program under Xvfb, driven through WebKitWebDriver: Edit in a
// viewer opens an editor on the file; typing saves once and the viewer shows it; scrolling the
// editor moves the viewer; and text typed just before the window manager's close or Quit is on
// disk afterwards.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call, home, sleep, startDriver, stopDriver, until, withProgram } from './editor-driver.mjs';
import { exactly, keys, windowNamed } from './xwindows.mjs';

const wmClose = process.env.TARNWICK_WM_CLOSE;

before(async () => {
  assert.ok(wmClose, 'TARNWICK_WM_CLOSE names the close helper');
  await startDriver();
}, { timeout: 60000 });
after(() => stopDriver(), { timeout: 60000 });

let files = 0;
const paragraphs = Array.from({ length: 150 }, (_, i) => `Paragraph ${i + 1} of the notes.`).join('\n\n');

test('Edit opens the file; typing saves it once and the viewer shows it; scrolling follows', { timeout: 120000 }, async () => {
  const file = join(home, 'notes.md');
  const original = `# Notes\n\n${paragraphs}\n`;
  writeFileSync(file, original);
  await withProgram(file, async (run) => {
    await until('the viewer to render', () => run.sync(
      "return document.getElementById('markdown-content').textContent.includes('Paragraph 150');"));
    await run.openEditor();
    assert.equal(await run.sync("return document.getElementById('editor-textarea').value;"), original);
    assert.equal(await call('GET', `/session/${run.session}/title`), 'Tarnwick Editor');
    assert.equal(await run.sync('return window.__PREVIEW_WINDOW__;'),
      `markdown-file-${Buffer.from(file).toString('base64url')}`);

    await run.type('Added by the editor.');
    const saved = `${original}Added by the editor.`;
    await until('the save', () => readFileSync(file, 'utf8') === saved, 5000);
    const written = statSync(file).mtimeMs;
    await sleep(1500);
    assert.equal(statSync(file).mtimeMs, written, 'one burst of typing, one write');
    assert.equal(await run.sync("return document.getElementById('editor-status').textContent;"), 'Saved');
    await run.screenshot('editor-typed.png');

    await run.switchTo(run.viewer);
    await until('the viewer to show the new text', () => run.sync(
      "return document.getElementById('markdown-content').textContent.includes('Added by the editor.');"));

    await run.switchTo(run.editor);
    await run.sync("const t = document.getElementById('editor-textarea'); t.scrollTop = (t.scrollHeight - t.clientHeight) / 2; return null;");
    await run.switchTo(run.viewer);
    // The viewer comes to the middle too (the typing had moved both to the end).
    await until('the viewer to follow to the middle', () => run.sync(`
      const c = document.querySelector('.content-wrapper');
      const f = c.scrollTop / Math.max(1, c.scrollHeight - c.clientHeight);
      return f > 0.35 && f < 0.65;`));
  });
});

// Each row: how the editor goes, right after the typing, before any auto-save.
const endings = [
  {
    how: 'the window manager\'s close button',
    end: (run, title) => {
      const result = spawnSync(wmClose, [title], { encoding: 'utf8' });
      assert.equal(result.status, 0, result.stderr);
    },
    exits: false,
  },
  {
    how: 'Quit',
    // The window that takes the key may be gone before its release; keys() lets none stay held,
    // or the display would repeat it into the next program's windows.
    end: async (run, title) => keys(await windowNamed(exactly(title)), 'ctrl+q'),
    exits: true,
  },
];
for (const { how, end, exits } of endings) {
  test(`text typed just before ${how} is on disk afterwards`, { timeout: 120000 }, async () => {
    files += 1;
    const name = `closing-${files}.md`;
    const file = join(home, name);
    writeFileSync(file, '# Draft\n');
    await withProgram(file, async (run) => {
      await run.openEditor();
      const typed = ' every character typed, up to the last one';
      await run.type(typed);
      await end(run, `Tarnwick Editor - ${name}`);
      if (exits) {
        assert.equal(await run.exitCode(), 0);
      } else {
        await until('the editor window to go', async () =>
          (await call('GET', `/session/${run.session}/window/handles`)).length === 1);
      }
      assert.equal(readFileSync(file, 'utf8'), `# Draft\n${typed}`);
    });
  });
}

// Text that cannot reach the file is not dropped by the first close: the editor stays open past
// the bound that the host gives a page holding its window, and says so; the next close of the
// same kind discards it. Each row: why the text cannot be written, and how the editor is closed.
const NOT_SAVED = 'Not saved: close again to discard';
const unwritable = [
  {
    cause: 'the file could not be read',
    content: Buffer.from([0x23, 0x20, 0xff, 0xfe, 0x0a]),   // not UTF-8
    status: 'Error loading file',
    spoil: () => {},
    left: (file, content) => assert.deepEqual(readFileSync(file), content),
  },
  {
    cause: 'the write fails',
    content: Buffer.from('# Draft\n'),
    status: 'Loaded',
    // A folder where the file was: every write of the file fails.
    spoil: (file) => { rmSync(file); mkdirSync(file); },
    left: (file) => assert.ok(statSync(file).isDirectory()),
  },
];
for (const { cause, content, status, spoil, left } of unwritable) {
  for (const { how, end, exits } of endings) {
    test(`when ${cause}, the first ${how} keeps the editor and says so; the second discards`, { timeout: 120000 }, async () => {
      files += 1;
      const name = `unwritable-${files}.md`;
      const file = join(home, name);
      writeFileSync(file, content);
      await withProgram(file, async (run) => {
        await run.openEditor(status);
        spoil(file);
        await run.type(' typed text');
        await end(run, `Tarnwick Editor - ${name}`);
        await until('the warning', async () =>
          (await run.sync("return document.getElementById('editor-status').textContent;")) === NOT_SAVED, 10000);
        await sleep(6000);   // past the host's bound for a page that holds its window
        assert.equal(await run.sync("return document.getElementById('editor-status').textContent;"), NOT_SAVED);
        assert.ok((await call('GET', `/session/${run.session}/window/handles`)).includes(run.editor));
        await run.screenshot(`editor-not-saved-${files}.png`);
        if (exits) assert.equal(await run.exitCode(500), undefined, 'the program still runs');
        await end(run, `Tarnwick Editor - ${name}`);
        if (exits) {
          assert.equal(await run.exitCode(), 0);
        } else {
          await until('the editor window to go', async () =>
            !(await call('GET', `/session/${run.session}/window/handles`)).includes(run.editor));
        }
        left(file, content);
      });
    });
  }
}

// A new window takes the keys as it appears: PageDown by real X input, with no click first,
// scrolls the viewer's document, and then the text of the editor that Edit opens.
test('PageDown scrolls a new viewer and a new editor without a click first', { timeout: 120000 }, async () => {
  const name = 'keys.md';
  const file = join(home, name);
  writeFileSync(file, `# Keys\n\n${paragraphs}\n`);
  await withProgram(file, async (run) => {
    await keys(await windowNamed(exactly(`Tarnwick - ${name}`)), 'Next');
    await until('the viewer to scroll', () => run.sync(
      "return document.querySelector('.content-wrapper').scrollTop > 0;"), 10000);

    await run.openEditor();
    const editor = await windowNamed(exactly(`Tarnwick Editor - ${name}`));
    const top = () => run.sync("return document.getElementById('editor-textarea').scrollTop;");
    const before = await top();
    await keys(editor, 'Next');
    await until('the editor to scroll', async () => (await top()) > before, 10000);
    // A page down, not a jump to the end of the text.
    assert.ok(await run.sync(`const t = document.getElementById('editor-textarea');
      return t.scrollTop < t.scrollHeight - t.clientHeight;`));
  });
});

// A Quit that an editor refuses ends the exit there: the windows opened afterwards are shown and
// work, and only a second Quit ends the program, with what was typed in them on disk.
test('after a refused Quit, new windows are shown and keep their text; a second Quit ends it', { timeout: 150000 }, async () => {
  files += 1;
  const name = `refused-${files}.md`;
  const file = join(home, name);
  writeFileSync(file, '# Draft\n');
  const laterName = `later-${files}.md`;
  const later = join(home, laterName);
  writeFileSync(later, '# Later\n');
  await withProgram(file, async (run) => {
    await run.openEditor();
    rmSync(file);
    mkdirSync(file);   // every write of the file fails
    await run.type(' kept back');
    await keys(await windowNamed(exactly(`Tarnwick Editor - ${name}`)), 'ctrl+q');
    const status = () => run.sync("return document.getElementById('editor-status').textContent;");
    await until('the warning', async () => (await status()) === NOT_SAVED, 10000);
    // The viewer let go at the Quit: it closes rather than staying hidden.
    const firstViewer = run.viewer;
    await until('the first viewer to close', async () => !(await run.driven.handles()).includes(firstViewer));

    // New Window from the menu, by its key in the editor, and a viewer of another file.
    await keys(await windowNamed(exactly(`Tarnwick Editor - ${name}`)), 'ctrl+n');
    await windowNamed(exactly('Tarnwick'));
    await run.sync(`__TARNWICK__.invoke('create_new_window_command', { filePath: ${JSON.stringify(later)} });
      return null;`);
    await windowNamed(exactly(`Tarnwick - ${laterName}`));
    const firstEditor = run.editor;
    const label = `markdown-file-${Buffer.from(later).toString('base64url')}`;
    run.viewer = await until('the new viewer in the session', async () => {
      for (const handle of await run.driven.handles()) {
        await run.switchTo(handle);
        if ((await run.sync('return __TARNWICK__.currentWindow.label;')) === label) return handle;
      }
      return undefined;
    });
    await run.openEditor();
    await windowNamed(exactly(`Tarnwick Editor - ${laterName}`));
    await run.type(' typed after the refusal');
    // Still the program: the editor that refused is there and says so.
    await run.switchTo(firstEditor);
    assert.equal(await status(), NOT_SAVED);
    assert.equal(await run.exitCode(500), undefined, 'the program still runs');

    await keys(await windowNamed(exactly(`Tarnwick Editor - ${laterName}`)), 'ctrl+q');
    assert.equal(await run.exitCode(), 0);
    assert.equal(readFileSync(later, 'utf8'), '# Later\n typed after the refusal');
    assert.ok(statSync(file).isDirectory());
  });
});

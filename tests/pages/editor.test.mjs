// The editor page in Chromium against the scripted host: loading, saving, closing, keys.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  LABEL, VIEWER, FILE, editor, ready, writes, status, value, typeAtEnd, watchStatus, closes, CLOSE_WAYS,
} from './editor-fixture.mjs';

describe('start-up', () => {
  test('loads the file, then reads the preferences, then handles edits, keys and scrolling', async () => {
    const view = await ready(await editor({
      answers: { get_preferences: { result: { theme: 'drac', window_width: 900, window_height: 800 } } },
    }));
    const seq = (await view.calls()).map((c) => (c.cmd === 'event.listen' ? `listen ${c.args.event}` : c.cmd));
    assert.deepEqual(seq, ['listen theme-changed', 'read_file', 'window.set_title', 'get_preferences',
      'listen scroll-sync', 'listen scroll-link-changed']);
    assert.deepEqual((await view.calls())[1].args, { path: FILE });
    assert.equal(await value(view), 'line one\nline two\n');
    assert.equal(await status(view), 'Loaded');
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'drac');
    assert.deepEqual(view.errors, []);
    await view.close();
  });

  for (const [path, title] of [
    ['/docs/notes/plan.md', 'Tarnwick Editor - plan.md'],
    ['C:\\docs\\plan.md', 'Tarnwick Editor - plan.md'],
    ['notes/mixed\\dir/last.txt', 'Tarnwick Editor - last.txt'],
  ]) {
    test(`the title for ${path} is "${title}"`, async () => {
      const view = await ready(await editor({ file: path }));
      const call = (await view.calls()).find((c) => c.cmd === 'window.set_title');
      assert.equal(call.args.title, title);
      await view.close();
    });
  }

  test('without a file nothing is loaded, written or scrolled, and typing still shows "Modified"', async () => {
    const view = await ready(await editor({ globals: {}, viewport: { width: 600, height: 300 } }));
    assert.equal(await status(view), 'Ready');
    await typeAtEnd(view, 'scratch\n'.repeat(60));
    assert.equal(await status(view), 'Modified');
    await view.page.evaluate(() => { document.getElementById('editor-textarea').scrollTop = 200; });
    await view.page.keyboard.press('Control+s');
    await view.page.waitForTimeout(900);
    const cmds = await view.commands();
    for (const cmd of ['read_file', 'write_file', 'broadcast_scroll_sync', 'window.set_title']) {
      assert.ok(!cmds.includes(cmd), `${cmd} in ${cmds}`);
    }
    assert.ok(cmds.includes('get_preferences'));
    await view.close();
  });

  test('keys typed while the preferences are read are marked modified and saved', async () => {
    const view = await editor({
      clock: 'paused',
      answers: { get_preferences: { result: { theme: 'dark' }, delay: 1000 } },
    });
    await view.page.waitForFunction(() => document.getElementById('editor-status').textContent === 'Loaded');
    assert.equal(await view.page.getAttribute('html', 'data-theme'), null, 'the preferences are still out');
    await typeAtEnd(view, 'early');
    assert.equal(await status(view), 'Modified');
    await view.page.clock.runFor(1000);
    await view.page.clock.runFor(700);
    await view.idle();
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'dark');
    assert.deepEqual(await writes(view), [{ path: FILE, content: 'line one\nline two\nearly' }]);
    assert.equal(await status(view), 'Saved');
    await view.close();
  });

  test('a failed load shows the error, and only Ctrl+S writes over the unread file', async () => {
    const view = await ready(await editor({
      clock: true,
      answers: { read_file: { error: 'Failed to read file: stream did not contain valid UTF-8' } },
    }));
    assert.equal(await status(view), 'Error loading file');
    assert.equal(await value(view), '');
    assert.ok(!(await view.commands()).includes('window.set_title'));
    assert.ok(view.console.some((m) => m.type === 'error' && m.text.startsWith('Failed to load file:')));
    await typeAtEnd(view, 'typed after the failure');
    await view.page.clock.runFor(5000);
    await view.idle();
    assert.deepEqual(await writes(view), [], 'the auto-save may not write');
    await view.page.keyboard.press('Control+s');
    await view.idle();
    assert.deepEqual(await writes(view), [{ path: FILE, content: 'typed after the failure' }]);
    await view.close();
  });

  test('a failed preferences read leaves the theme unset', async () => {
    const view = await ready(await editor({ answers: { get_preferences: { error: 'Failed to load store' } } }));
    assert.equal(await view.page.getAttribute('html', 'data-theme'), null);
    assert.ok(view.console.some((m) => m.type === 'error' && m.text.startsWith('Failed to load preferences:')));
    await view.close();
  });
});

describe('JSON files', () => {
  test('DATA.JSON is shown reformatted and not modified; its first save writes the formatted text', async () => {
    const view = await ready(await editor({ file: '/d/DATA.JSON', clock: 'paused', answers: { read_file: { result: '{"b":1,"a":[2]}' } } }));
    assert.equal(await value(view), '{\n  "b": 1,\n  "a": [\n    2\n  ]\n}');
    assert.equal(await status(view), 'Loaded');
    await view.page.keyboard.press('Control+s');
    await view.idle();
    assert.deepEqual(await writes(view), [], 'loading alone modifies nothing');
    await view.page.fill('#editor-textarea', '{"c":3}');
    await view.page.keyboard.press('Control+s');
    await view.idle();
    assert.deepEqual(await writes(view), [{ path: '/d/DATA.JSON', content: '{\n  "c": 3\n}' }]);
    assert.equal(await value(view), '{\n  "c": 3\n}');
    await view.close();
  });

  // Each row: the text as typed and the same text after the save's re-format, with the caret
  // marked "‸" or the selection marked "«" and "»". The next key must land where the marks are.
  // The re-format changes white space and also writes 1.50 as 1.5, so what follows the number
  // must be counted past it.
  const TYPED = '{"alpha": 1.50,\n"beta": [true, "x y"], "gamma": {"delta": null}}';
  const FORMATTED = '{\n  "alpha": 1.5,\n  "beta": [\n    true,\n    "x y"\n  ],\n  "gamma": {\n    "delta": null\n  }\n}';
  const mark = (text, at, to = at) => (at === to ? text.slice(0, at) + '‸' + text.slice(at)
    : text.slice(0, at) + '«' + text.slice(at, to) + '»' + text.slice(to));
  const unmark = (marked) => {
    const at = marked.search(/[‸«]/);
    const to = marked.includes('‸') ? at : marked.indexOf('»') - 1;
    return { at, to };
  };
  const CARETS = [
    { where: 'inside a key', typed: '{"alpha": 1.50,\n"be‸ta"', formatted: '{\n  "alpha": 1.5,\n  "be‸ta"' },
    { where: 'after a value', typed: '{"alpha": 1.50‸', formatted: '{\n  "alpha": 1.5‸' },
    { where: 'between the words of a string', typed: '{"alpha": 1.50,\n"beta": [true, "x ‸y', formatted: '{\n  "alpha": 1.5,\n  "beta": [\n    true,\n    "x ‸y' },
    { where: 'before a key after white space', typed: '{"alpha": 1.50,\n"beta": [true, "x y"], ‸"gamma"', formatted: FORMATTED.slice(0, FORMATTED.indexOf('"gamma"')) + '‸"gamma"' },
    { where: 'a selection spanning lines', typed: '{"al«pha": 1.50,\n"beta": [tr»ue', formatted: '{\n  "al«pha": 1.5,\n  "beta": [\n    tr»ue' },
    { where: 'at the end', typed: TYPED + '‸', formatted: FORMATTED + '‸' },
  ];
  for (const row of CARETS) {
    test(`a save's re-format keeps the caret ${row.where}`, async () => {
      const view = await ready(await editor({ file: '/d/a.json', clock: 'paused', answers: { read_file: { result: '{}' } } }));
      const from = unmark(row.typed);
      const expected = unmark(row.formatted);
      await view.page.fill('#editor-textarea', TYPED);
      await view.page.evaluate(({ at, to }) => {
        document.getElementById('editor-textarea').setSelectionRange(at, to);
      }, from);
      assert.equal(mark(TYPED, from.at, from.to).slice(0, row.typed.length), row.typed, 'the row marks the typed text');
      await view.page.keyboard.press('Control+s');
      await view.idle();
      assert.deepEqual(await writes(view), [{ path: '/d/a.json', content: FORMATTED }]);
      assert.equal(await value(view), FORMATTED);
      const caret = await view.page.evaluate(() => {
        const t = document.getElementById('editor-textarea');
        return { at: t.selectionStart, to: t.selectionEnd };
      });
      assert.equal(mark(FORMATTED, caret.at, caret.to).slice(0, row.formatted.length), row.formatted);
      await view.page.keyboard.type('Z');
      assert.equal(await value(view), FORMATTED.slice(0, expected.at) + 'Z' + FORMATTED.slice(expected.to));
      await view.close();
    });
  }

  test('text that is not JSON is shown and saved raw', async () => {
    const view = await ready(await editor({ file: '/d/a.json', clock: 'paused', answers: { read_file: { result: '{oops' } } }));
    assert.equal(await value(view), '{oops');
    assert.ok(view.console.some((m) => m.type === 'warning' && m.text.startsWith('JSON pretty formatting failed; showing raw:')));
    await typeAtEnd(view, ' still');
    await view.page.keyboard.press('Control+s');
    await view.idle();
    assert.deepEqual(await writes(view), [{ path: '/d/a.json', content: '{oops still' }]);
    assert.equal(await value(view), '{oops still');
    assert.ok(view.console.some((m) => m.type === 'warning'
      && m.text.startsWith('JSON pretty formatting failed on save; saving raw content:')));
    await view.close();
  });
});

describe('saving', () => {
  test('a burst of typing writes once, 700 ms after the last key, then refreshes the viewer', async () => {
    const view = await ready(await editor({ clock: true }));
    await typeAtEnd(view, 'abc');
    await view.page.clock.runFor(699);
    await view.idle();
    assert.deepEqual(await writes(view), []);
    await view.page.clock.runFor(1);
    await view.idle();
    assert.deepEqual(await writes(view), [{ path: FILE, content: 'line one\nline two\nabc' }]);
    const cmds = await view.commands();
    assert.equal(cmds.indexOf('refresh_preview'), cmds.indexOf('write_file') + 1);
    assert.deepEqual((await view.calls()).find((c) => c.cmd === 'refresh_preview').args, { window: VIEWER });
    assert.equal(await status(view), 'Saved');
    await view.page.clock.runFor(5000);
    await view.idle();
    assert.equal((await writes(view)).length, 1);
    await view.close();
  });

  test('Ctrl+S with nothing modified writes nothing and refreshes nothing', async () => {
    const view = await ready(await editor());
    await view.page.focus('#editor-textarea');
    await view.page.keyboard.press('Control+s');
    await view.idle();
    const cmds = await view.commands();
    assert.ok(!cmds.includes('write_file') && !cmds.includes('refresh_preview'), String(cmds));
    await view.close();
  });

  test('"Modified" shows once per run of edits', async () => {
    const view = await ready(await editor({ clock: true }));
    const seen = await watchStatus(view);
    await typeAtEnd(view, 'one');
    await view.page.clock.runFor(700);
    await view.idle();
    await typeAtEnd(view, 'two');
    await view.page.clock.runFor(700);
    await view.idle();
    assert.deepEqual(await seen(), ['Modified', 'Saved', 'Modified', 'Saved']);
    await view.close();
  });

  test('a failed write shows "Error saving", stays modified, and the next edit saves again', async () => {
    const view = await ready(await editor({
      clock: true,
      answers: { write_file: [{ error: 'Failed to write file: Permission denied (os error 13)' }, { result: null }] },
    }));
    await typeAtEnd(view, 'x');
    await view.page.clock.runFor(700);
    await view.idle();
    assert.equal(await status(view), 'Error saving');
    assert.ok(view.console.some((m) => m.type === 'error' && m.text.startsWith('Failed to save file:')));
    assert.ok(!(await view.commands()).includes('refresh_preview'));
    await typeAtEnd(view, 'y');
    await view.page.clock.runFor(700);
    await view.idle();
    assert.equal(await status(view), 'Saved');
    assert.deepEqual((await writes(view)).map((w) => w.content), ['line one\nline two\nx', 'line one\nline two\nxy']);
    await view.close();
  });

  test('typing during a slow write is kept, not counted as saved, and written next', async () => {
    const view = await ready(await editor({ clock: true, answers: { write_file: { result: null, delay: 1000 } } }));
    await typeAtEnd(view, 'one');
    await view.page.clock.runFor(700);
    await typeAtEnd(view, ' two');
    await view.page.clock.runFor(1000);   // the first write answers; the page is still modified
    assert.equal(await status(view), 'Modified');
    await view.page.clock.runFor(2000);
    await view.idle();
    assert.deepEqual((await writes(view)).map((w) => w.content),
      ['line one\nline two\none', 'line one\nline two\none two']);
    assert.equal(await value(view), 'line one\nline two\none two');
    assert.equal(await status(view), 'Saved');
    await view.close();
  });

  test('typing during a slow JSON reformat is never overwritten by the formatter', async () => {
    const view = await ready(await editor({
      clock: true,
      file: '/d/a.json',
      answers: {
        read_file: { result: '{}' },
        format_json_pretty: (args, n) => ({ result: JSON.stringify(JSON.parse(args.content), null, 2), delay: n === 1 ? 0 : 500 }),
      },
    }));
    await view.page.fill('#editor-textarea', '{"a":1}');
    await view.page.clock.runFor(700);      // the save sends {"a":1} to the formatter
    await view.page.fill('#editor-textarea', '{"a":1,"b":2}');
    await view.page.clock.runFor(500);      // its answer comes back after the new typing
    assert.equal(await value(view), '{"a":1,"b":2}', 'the newer text stays');
    await view.page.clock.runFor(3000);
    await view.idle();
    assert.deepEqual((await writes(view)).map((w) => JSON.parse(w.content)), [{ a: 1 }, { a: 1, b: 2 }]);
    assert.equal(await value(view), '{\n  "a": 1,\n  "b": 2\n}');
    assert.equal(await status(view), 'Saved');
    await view.close();
  });
});

describe('closing', () => {
  const NOT_SAVED = 'Not saved: close again to discard';
  const FAILED_WRITE = { error: 'Failed to write file: No space left on device (os error 28)' };

  for (const [how, close] of [
    ['the close button', (view) => view.page.click('#close-btn')],
    ['Ctrl+W', (view) => view.page.keyboard.press('Control+w')],
  ]) {
    test(`${how} writes unsaved edits, then closes`, async () => {
      const view = await ready(await editor({ clock: 'paused', answers: { write_file: { result: null, delay: 100 } } }));
      await typeAtEnd(view, '!');
      await close(view);
      await view.page.clock.runFor(800);  // the write's answer, and past the auto-save delay of the typing
      await view.idle();
      const cmds = (await view.commands()).filter((c) => c === 'write_file' || c === 'window.close');
      assert.deepEqual(cmds, ['write_file', 'window.close']);
      await view.close();
    });
  }

  // Text that cannot reach the file: the file could not be read, or its write fails.
  const CAUSES = [
    ['the file could not be read', { read_file: { error: 'Failed to read file: Permission denied (os error 13)' } }, 0],
    ['the write fails', { write_file: FAILED_WRITE }, 1],
  ];
  for (const [how, request] of CLOSE_WAYS) {
    for (const [cause, answers, writesTried] of CAUSES) {
      test(`when ${cause}, ${how} keeps the window once and says so; the next close discards`, async () => {
        const view = await ready(await editor({ clock: 'paused', answers }));
        await typeAtEnd(view, 'never written');
        const first = await request(view);
        assert.equal(first.gone, false, 'the first close keeps the window');
        assert.equal(await status(view), NOT_SAVED);
        if (first.answers) assert.deepEqual(first.answers, writesTried ? [true, 'keep'] : ['keep']);
        assert.equal((await writes(view)).length, writesTried);
        await view.page.clock.runFor(1000);   // past the typing's auto-save
        await view.idle();
        assert.equal(await status(view), NOT_SAVED, 'the warning stands until new typing');
        assert.equal((await writes(view)).length, writesTried);
        const second = await request(view);
        assert.equal(second.gone, true, 'the second close discards');
        if (second.answers) assert.deepEqual(second.answers, [false]);
        assert.equal((await writes(view)).length, writesTried, 'the discarding close writes nothing');
        await view.close();
      });
    }
  }

  test('text typed after the warning is warned about again at the next close', async () => {
    const view = await ready(await editor({ clock: 'paused', answers: { write_file: FAILED_WRITE } }));
    await typeAtEnd(view, 'one');
    await view.page.click('#close-btn');
    await view.idle();
    assert.equal(await status(view), NOT_SAVED);
    await typeAtEnd(view, ' two');
    assert.equal(await status(view), 'Modified');
    await view.page.click('#close-btn');
    await view.idle();
    assert.equal(await status(view), NOT_SAVED);
    assert.equal(await closes(view), 0);
    assert.deepEqual((await writes(view)).map((w) => w.content), ['line one\nline two\none', 'line one\nline two\none two']);
    await view.page.click('#close-btn');
    await view.idle();
    assert.equal(await closes(view), 1);
    await view.close();
  });

  test('after a failed load, a close without typing closes at once', async () => {
    const view = await ready(await editor({ answers: CAUSES[0][1] }));
    await view.page.click('#close-btn');
    await view.idle();
    assert.equal(await closes(view), 1);
    assert.equal(await view.page.evaluate(() => window.__TARNWICK_IPC__.closeRequested()), false);
    assert.equal(await status(view), 'Error loading file');
    await view.close();
  });

  test('the close button without edits closes at once', async () => {
    const view = await ready(await editor());
    await view.page.click('#close-btn');
    await view.idle();
    assert.deepEqual((await view.commands()).slice(-1), ['window.close']);
    assert.deepEqual(await writes(view), []);
    await view.close();
  });

  test('a close the framework asks about is held while edits are written, then let go', async () => {
    const view = await ready(await editor({ clock: 'paused', answers: { write_file: { result: null, delay: 300 } } }));
    const ask = () => view.page.evaluate(() => window.__TARNWICK_IPC__.closeRequested());
    assert.equal(await ask(), false, 'nothing to write');
    await typeAtEnd(view, 'last words');
    assert.equal(await ask(), true);
    assert.equal(await ask(), true, 'asked again while the write is out');
    await view.page.clock.runFor(300);
    await view.idle();
    assert.equal(await ask(), false);
    assert.deepEqual((await writes(view)).map((w) => w.content), ['line one\nline two\nlast words'],
      'asking again joins the running save');
    await view.close();
  });
});

describe('keys', () => {
  const keyedEditor = async (options) => ready(await editor(options));

  // Presses the key and reports whether the page suppressed its default action.
  async function prevented(view, key) {
    await view.page.evaluate(() => {
      window.__prevented = null;
      if (window.__spying) return;
      window.__spying = true;
      window.addEventListener('keydown', (e) => {
        if (!['Control', 'Shift', 'Meta', 'Alt'].includes(e.key)) window.__prevented = e.defaultPrevented;
      });
    });
    await view.page.keyboard.press(key);
    return view.page.evaluate(() => window.__prevented);
  }

  test('Ctrl+Shift+S does not save; Ctrl+Shift+F opens find', async () => {
    const view = await keyedEditor({ clock: 'paused' });
    await typeAtEnd(view, 'x');
    assert.equal(await prevented(view, 'Control+Shift+KeyS'), false);
    await view.idle();
    assert.deepEqual(await writes(view), []);
    assert.equal(await prevented(view, 'Control+Shift+KeyF'), true);
    assert.equal(await view.page.getAttribute('.find-overlay', 'class'), 'find-overlay show');
    await view.close();
  });

  test('Ctrl+Z undoes; Ctrl+Shift+Z and Ctrl+Y redo', async () => {
    const view = await keyedEditor({ answers: { read_file: { result: '' } } });
    await view.page.focus('#editor-textarea');
    await view.page.keyboard.insertText('abc');
    for (const [key, expected] of [['Control+z', ''], ['Control+Shift+KeyZ', 'abc'], ['Control+z', ''], ['Control+y', 'abc']]) {
      assert.equal(await prevented(view, key), true, key);
      assert.equal(await value(view), expected, `after ${key}`);
    }
    await view.close();
  });

  test('Ctrl+P asks for the viewer to be printed and ignores the refusal; without a viewer it is only suppressed', async () => {
    const view = await keyedEditor();
    assert.equal(await prevented(view, 'Control+p'), true);
    await view.idle();
    assert.deepEqual((await view.calls()).find((c) => c.cmd === 'print_window').args, { window: VIEWER });
    assert.deepEqual(view.errors, []);
    await view.close();

    const alone = await keyedEditor({ globals: { __INITIAL_FILE_PATH__: FILE } });
    assert.equal(await prevented(alone, 'Control+p'), true);
    await alone.idle();
    assert.ok(!(await alone.commands()).includes('print_window'));
    await alone.close();
  });

  test('Ctrl+L flips linking like the link button', async () => {
    const view = await keyedEditor();
    assert.equal(await prevented(view, 'Control+l'), true);
    await view.idle();
    assert.deepEqual((await view.calls()).find((c) => c.cmd === 'broadcast_scroll_link').args, { enabled: false });
    assert.equal(await view.page.getAttribute('#link-scroll-btn', 'aria-pressed'), 'false');
    await view.close();
  });

});

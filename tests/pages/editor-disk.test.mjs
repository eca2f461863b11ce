// The editor page against a file that changes under it: another program, or another editor of
// the same file, wrote it after this page read or wrote it last. No save may write over that
// unseen; the status says so, and the user's own save or close then writes.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { FILE, editor, ready, writes, status, value, typeAtEnd, closes, CLOSE_WAYS } from './editor-fixture.mjs';

const LOADED = 'line one\nline two\n';
const OUTSIDE = 'line one\nline two\nadded elsewhere\n';
const CHANGED_ON_DISK = 'Changed on disk: save again to overwrite';
const CHANGED_ON_CLOSE = 'Changed on disk: close again to overwrite';

const paused = async (options = {}) => ready(await editor({ clock: 'paused', ...options }));

async function autoSave(view) {
  await view.page.clock.runFor(700);
  await view.idle();
}

async function ctrlS(view) {
  await view.page.focus('#editor-textarea');
  await view.page.keyboard.press('Control+s');
  await view.idle();
}

describe('a file changed by another program', () => {
  test('the auto-save writes nothing and says so; later auto-saves hold; Ctrl+S then writes', async () => {
    const view = await paused();
    await view.putFile(FILE, OUTSIDE);
    await typeAtEnd(view, 'x');
    await autoSave(view);
    assert.deepEqual(await writes(view), [], 'the change is not written over');
    assert.equal(await view.file(FILE), OUTSIDE);
    assert.equal(await status(view), CHANGED_ON_DISK);
    await typeAtEnd(view, 'y');
    await view.page.clock.runFor(5000);
    await view.idle();
    assert.deepEqual(await writes(view), [], 'an auto-save never writes over it');
    assert.equal(await status(view), CHANGED_ON_DISK, 'the warning stands, the page modified');
    await ctrlS(view);
    assert.deepEqual(await writes(view), [{ path: FILE, content: `${LOADED}xy` }]);
    assert.equal(await status(view), 'Saved');
    // Written by this page, the file is its own again: the next edit saves by itself.
    await typeAtEnd(view, 'z');
    await autoSave(view);
    assert.equal(await view.file(FILE), `${LOADED}xyz`);
    await view.close();
  });

  test('a first Ctrl+S over an unseen change only warns; the second writes', async () => {
    const view = await paused();
    await typeAtEnd(view, 'x');
    await view.putFile(FILE, OUTSIDE);
    await ctrlS(view);
    assert.deepEqual(await writes(view), []);
    assert.equal(await status(view), CHANGED_ON_DISK);
    await ctrlS(view);
    assert.deepEqual((await writes(view)).map((w) => w.content), [`${LOADED}x`]);
    await view.close();
  });

  test('a change after the warning is warned about again before Ctrl+S writes over it', async () => {
    const view = await paused();
    await view.putFile(FILE, OUTSIDE);
    await typeAtEnd(view, 'x');
    await autoSave(view);
    await view.putFile(FILE, `${OUTSIDE}and more\n`);
    await ctrlS(view);
    assert.deepEqual(await writes(view), [], 'the warning was about another text');
    assert.equal(await status(view), CHANGED_ON_DISK);
    await ctrlS(view);
    assert.equal(await view.file(FILE), `${LOADED}x`);
    await view.close();
  });

  test('a file changed after the page wrote it is caught too, and one changed back is not', async () => {
    const view = await paused();
    await typeAtEnd(view, 'one');
    await autoSave(view);
    assert.equal(await status(view), 'Saved');
    await view.putFile(FILE, OUTSIDE);
    await typeAtEnd(view, ' two');
    await autoSave(view);
    assert.equal(await status(view), CHANGED_ON_DISK);
    assert.equal((await writes(view)).length, 1);
    // The other program puts back what this page wrote: nothing of it would be lost.
    await view.putFile(FILE, `${LOADED}one`);
    await typeAtEnd(view, ' three');
    await autoSave(view);
    assert.equal(await view.file(FILE), `${LOADED}one two three`);
    assert.equal(await status(view), 'Saved');
    await view.close();
  });

  // What the check compares with is the file as read or written, not the text area: a JSON file
  // is shown re-formatted, and that alone is no change on disk.
  test('a JSON file shown re-formatted saves by itself, again and again', async () => {
    const view = await paused({ file: '/d/a.json', answers: { read_file: { result: '{"b":1,"a":2}' } } });
    await typeAtEnd(view, ' ');
    await autoSave(view);
    assert.equal(await status(view), 'Saved');
    assert.equal(await view.file('/d/a.json'), '{\n  "b": 1,\n  "a": 2\n}');
    await view.page.fill('#editor-textarea', '{"c":3}');
    await autoSave(view);
    assert.equal(await status(view), 'Saved');
    assert.equal(await view.file('/d/a.json'), '{\n  "c": 3\n}');
    await view.close();
  });

  for (const [what, read, written] of [
    ['now holds bytes that are not text', { error: 'Failed to read file: stream did not contain valid UTF-8' }, 0],
    ['is gone: the save puts it back', { error: 'Failed to read file: No such file or directory (os error 2)' }, 1],
  ]) {
    test(`a file that ${what}`, async () => {
      const view = await paused();
      await view.answer('read_file', read);
      await typeAtEnd(view, 'x');
      await autoSave(view);
      assert.equal((await writes(view)).length, written);
      assert.equal(await status(view), written ? 'Saved' : CHANGED_ON_DISK);
      await view.close();
    });
  }
});

describe('closing over a changed file', () => {

  for (const [how, request] of CLOSE_WAYS) {
    test(`${how} over an unseen change keeps the window and says so; the next close writes`, async () => {
      const view = await paused();
      await typeAtEnd(view, 'last words');
      await view.putFile(FILE, OUTSIDE);
      const first = await request(view);
      assert.equal(first.gone, false);
      if (first.answers) assert.deepEqual(first.answers, [true, 'keep']);
      assert.equal(await status(view), CHANGED_ON_CLOSE);
      assert.equal(await view.file(FILE), OUTSIDE);
      await view.page.clock.runFor(1000);   // past the typing's auto-save
      await view.idle();
      assert.equal(await view.file(FILE), OUTSIDE, 'no auto-save writes over it meanwhile');
      const second = await request(view);
      assert.equal(second.gone, true);
      if (second.answers) assert.deepEqual(second.answers, [true, false]);
      assert.equal(await view.file(FILE), `${LOADED}last words`);
      await view.close();
    });

    test(`${how} after an auto-save's warning writes and closes at once`, async () => {
      const view = await paused();
      await view.putFile(FILE, OUTSIDE);
      await typeAtEnd(view, 'last words');
      await autoSave(view);
      assert.equal(await status(view), CHANGED_ON_DISK);
      const first = await request(view);
      assert.equal(first.gone, true);
      assert.equal(await view.file(FILE), `${LOADED}last words`);
      await view.close();
    });
  }

  test('a failed write after the warning still keeps the window once', async () => {
    const view = await paused({ answers: { write_file: { error: 'Failed to write file: Read-only file system (os error 30)' } } });
    await view.putFile(FILE, OUTSIDE);
    await typeAtEnd(view, 'x');
    await autoSave(view);
    await view.page.click('#close-btn');
    await view.idle();
    assert.equal(await status(view), 'Not saved: close again to discard');
    assert.equal(await closes(view), 0);
    assert.equal((await writes(view)).length, 1);
    await view.page.click('#close-btn');
    await view.idle();
    assert.equal(await closes(view), 1);
    await view.close();
  });
});

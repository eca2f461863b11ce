// The editor page in Chromium against the scripted host: find, linked scrolling, events.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  LABEL, VIEWER, FILE, editor, ready, writes, status, value, typeAtEnd, watchStatus,
} from './editor-fixture.mjs';

describe('find', () => {
  const selection = (view) => view.page.evaluate(() => {
    const t = document.getElementById('editor-textarea');
    return [t.selectionStart, t.selectionEnd];
  });
  const count = (view) => view.page.textContent('#find-count');

  async function findIn(text, query) {
    const view = await ready(await editor({ answers: { read_file: { result: text } } }));
    await view.page.click('#find-btn');
    await view.page.fill('#find-input', query);
    return view;
  }

  test('"aa" in "aaaa": 1/3, Enter to 2/3, 3/3, 1/3, Shift+Enter back to 3/3', async () => {
    const view = await findIn('aaaa', 'aa');
    const seen = [];
    for (const key of ['Enter', 'Enter', 'Enter', 'Enter', 'Shift+Enter']) {
      await view.page.press('#find-input', key);
      seen.push([await count(view), ...(await selection(view))]);
    }
    assert.deepEqual(seen, [['1/3', 0, 2], ['2/3', 1, 3], ['3/3', 2, 4], ['1/3', 0, 2], ['3/3', 2, 4]]);
    assert.equal(await view.page.evaluate(() => document.activeElement.id), 'find-input');
    await view.close();
  });

  test('Shift+Enter with a new query selects the first match', async () => {
    const view = await findIn('one two one two', 'two');
    await view.page.press('#find-input', 'Shift+Enter');
    assert.equal(await count(view), '1/2');
    assert.deepEqual(await selection(view), [4, 7]);
    await view.close();
  });

  test('a query of blanks finds nothing and empties the count', async () => {
    const view = await findIn('a  b', 'a');
    await view.page.press('#find-input', 'Enter');
    assert.equal(await count(view), '1/1');
    await view.page.fill('#find-input', '  ');
    await view.page.press('#find-input', 'Enter');
    assert.equal(await count(view), '');
    await view.close();
  });

  test('search ignores letter case', async () => {
    const view = await findIn('FOO and foo', 'Foo');
    await view.page.press('#find-input', 'Enter');
    assert.equal(await count(view), '1/2');
    await view.page.press('#find-input', 'Enter');
    assert.deepEqual(await selection(view), [8, 11]);
    await view.close();
  });

  test('the selected text fills the input; Escape closes and keeps the selection', async () => {
    const view = await ready(await editor({ answers: { read_file: { result: 'foo bar baz' } } }));
    await view.page.evaluate(() => document.getElementById('editor-textarea').setSelectionRange(4, 7));
    await view.page.focus('#editor-textarea');
    await view.page.keyboard.press('Control+f');
    assert.equal(await view.page.inputValue('#find-input'), 'bar');
    await view.page.press('#find-input', 'Escape');
    assert.equal(await view.page.getAttribute('.find-overlay', 'class'), 'find-overlay');
    assert.deepEqual(await selection(view), [4, 7]);
    // The shown overlay covers the toolbar's buttons, so the find button toggles it open only.
    await view.page.click('#find-btn');
    assert.equal(await view.page.getAttribute('.find-overlay', 'class'), 'find-overlay show');
    await view.page.evaluate(() => document.getElementById('find-btn').click());
    assert.equal(await view.page.getAttribute('.find-overlay', 'class'), 'find-overlay', 'the button toggles');
    await view.close();
  });

  test('a match far down scrolls it to the middle of the text area', async () => {
    const text = Array.from({ length: 200 }, (_, i) => `line ${i + 1}`).join('\n');
    const view = await findIn(text, 'line 150');
    await view.page.press('#find-input', 'Enter');
    const top = await view.page.evaluate(() => document.getElementById('editor-textarea').scrollTop);
    const height = await view.page.evaluate(() => document.getElementById('editor-textarea').clientHeight);
    assert.ok(Math.abs(top - (149 * 21 - height / 2)) <= 1, `scrollTop ${top}`);
    await view.frames();
    await view.idle();
    assert.ok(!(await view.commands()).includes('broadcast_scroll_sync'), 'the page\'s own move is not sent');
    await view.close();
  });
});

describe('linked scrolling', () => {
  const long = Array.from({ length: 300 }, (_, i) => `line ${i + 1}`).join('\n');

  async function scrolled(file, top) {
    const view = await ready(await editor({ file, answers: { read_file: { result: long } }, viewport: { width: 800, height: 400 } }));
    await view.page.evaluate((t) => {
      const area = document.getElementById('editor-textarea');
      area.scrollTop = t === 'bottom' ? area.scrollHeight : t;
    }, top);
    await view.frames();
    await view.idle();
    const sent = (await view.calls()).filter((c) => c.cmd === 'broadcast_scroll_sync').map((c) => c.args.payload);
    return { view, sent };
  }

  for (const [file, top, expected] of [
    ['/d/a.json', 21 * 10, { kind: 'json', line: 11, percent: null }],
    ['/d/a.yaml', 'bottom', { kind: 'markdown', line: null, percent: 1 }],
    ['/d/a.md', 0, null],
  ]) {
    test(`scrolling ${file} to ${top} sends ${expected ? expected.kind : 'nothing (no move)'}`, async () => {
      const { view, sent } = await scrolled(file, top);
      if (expected) {
        assert.deepEqual(sent, [{ source: LABEL, file_path: file, ...expected }]);
      } else {
        assert.deepEqual(sent, []);
      }
      await view.close();
    });
  }

  test('a JSON file scrolled back to the top sends line 1', async () => {
    const { view } = await scrolled('/d/a.json', 300);
    await view.page.evaluate(() => { document.getElementById('editor-textarea').scrollTop = 0; });
    await view.frames();
    await view.idle();
    const sent = (await view.calls()).filter((c) => c.cmd === 'broadcast_scroll_sync').map((c) => c.args.payload);
    assert.deepEqual(sent.at(-1), { source: LABEL, file_path: '/d/a.json', kind: 'json', line: 1, percent: null });
    await view.close();
  });

  test('many scroll events in one frame send one message', async () => {
    const view = await ready(await editor({ answers: { read_file: { result: long } }, viewport: { width: 800, height: 400 } }));
    await view.page.evaluate(() => {
      const area = document.getElementById('editor-textarea');
      for (let i = 1; i <= 5; ++i) area.dispatchEvent(new Event('scroll'));
    });
    await view.frames();
    await view.idle();
    assert.equal((await view.commands()).filter((c) => c === 'broadcast_scroll_sync').length, 1);
    await view.close();
  });

  const received = [
    ['a line beats a percent', { line: 11, percent: 0.9 }, 210],
    ['a percent alone', { line: null, percent: 0.5 }, 'half'],
    ['a line below 1 counts as 1', { line: -4 }, 0],
    ['the own label is ignored', { source: LABEL, line: 11 }, 'unmoved'],
    ['another path is ignored', { file_path: '/docs/Plan.md', line: 11 }, 'unmoved'],
    ['a missing payload moves nothing', null, 'unmoved'],
  ];
  for (const [what, fields, expected] of received) {
    test(`received scroll position: ${what}`, async () => {
      const view = await ready(await editor({ answers: { read_file: { result: long } }, viewport: { width: 800, height: 400 } }));
      await view.page.evaluate(() => { document.getElementById('editor-textarea').scrollTop = 42; });
      // The user's own scroll is sent first; what follows must add nothing to it.
      await view.until(() => window.__HARNESS__.calls().some((c) => c.cmd === 'broadcast_scroll_sync'));
      await view.idle();
      const payload = fields && { source: VIEWER, file_path: FILE, kind: 'markdown', line: null, percent: null, ...fields };
      const before = (await view.commands()).filter((c) => c === 'broadcast_scroll_sync').length;
      await view.emit('scroll-sync', payload);
      await view.frames();
      await view.idle();
      const { top, range } = await view.page.evaluate(() => {
        const area = document.getElementById('editor-textarea');
        return { top: area.scrollTop, range: area.scrollHeight - area.clientHeight };
      });
      const want = expected === 'unmoved' ? 42 : expected === 'half' ? Math.round(range / 2) : expected;
      assert.ok(Math.abs(top - want) <= 1, `scrollTop ${top}, expected ${want}`);
      const after = (await view.commands()).filter((c) => c === 'broadcast_scroll_sync').length;
      assert.equal(after, before, 'a received move is not sent back');
      await view.close();
    });
  }

  test('linking off in one window: the broadcast turns every page off; none sends or applies', async () => {
    const view = await ready(await editor({
      answers: {
        read_file: { result: long },
        broadcast_scroll_link: (args) => ({ result: null, events: [{ event: 'scroll-link-changed', payload: args.enabled }] }),
      },
      viewport: { width: 800, height: 400 },
    }));
    assert.equal(await view.page.getAttribute('#link-scroll-btn', 'aria-pressed'), 'true');
    assert.match(await view.page.getAttribute('#link-scroll-btn', 'class'), /\bactive\b/);
    await view.page.click('#link-scroll-btn');
    await view.idle();
    assert.deepEqual((await view.calls()).find((c) => c.cmd === 'broadcast_scroll_link').args, { enabled: false });
    assert.equal(await view.page.getAttribute('#link-scroll-btn', 'aria-pressed'), 'false');
    assert.doesNotMatch(await view.page.getAttribute('#link-scroll-btn', 'class'), /\bactive\b/);
    await view.page.evaluate(() => { document.getElementById('editor-textarea').scrollTop = 300; });
    await view.emit('scroll-sync', { source: VIEWER, file_path: FILE, kind: 'markdown', line: 1, percent: null });
    await view.frames();
    await view.idle();
    assert.ok(!(await view.commands()).includes('broadcast_scroll_sync'));
    assert.equal(await view.page.evaluate(() => document.getElementById('editor-textarea').scrollTop), 300);
    // Another window turns it on again: this page takes the value.
    await view.emit('scroll-link-changed', true);
    assert.equal(await view.page.getAttribute('#link-scroll-btn', 'aria-pressed'), 'true');
    await view.close();
  });
});

describe('events and console', () => {
  test('"theme-changed" with "drac" sets the attribute and does nothing else', async () => {
    const view = await ready(await editor());
    const before = (await view.calls()).length;
    await view.emit('theme-changed', 'drac');
    await view.frames();
    await view.idle();
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'drac');
    assert.equal((await view.calls()).length, before, 'nothing loaded, saved or sent');
    assert.equal(await view.page.locator('link[rel="stylesheet"], style').count(), 1);
    await view.close();
  });

  test('"[DEBUG]" log lines are dropped unless __DEV__ is set; errors always pass', async () => {
    for (const dev of [false, true]) {
      const view = await ready(await editor({ globals: dev ? { __DEV__: true } : {} }));
      await view.page.evaluate(() => {
        console.log('[DEBUG] detail');
        console.log('plain line');
        console.error('[DEBUG] failure');
      });
      const texts = view.console.map((m) => m.text);
      assert.equal(texts.includes('[DEBUG] detail'), dev);
      assert.ok(texts.includes('plain line') && texts.includes('[DEBUG] failure'));
      await view.close();
    }
  });
});

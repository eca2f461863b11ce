// The viewer page in Chromium against the scripted host: keys, find, linked scrolling, links.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  startBrowser, stopBrowser, LABEL, FILE, viewer, fileViewer, assertOrder, steps, named, consoleTexts,
  OPENER_SCOPE, clickAndSettle, pressAndSettle, syntaxSheets, holdFrames,
} from './viewer-fixtures.mjs';

before(startBrowser);
after(stopBrowser);

describe('keys', () => {
  // Each row: the key press, the command it must call (or none), and whether the page takes it.
  const KEYS = [
    { press: 'Control+o', call: 'open_file_dialog', taken: true },
    { press: 'Meta+o', call: 'open_file_dialog', taken: true },
    { press: 'Control+Shift+O', call: null, taken: false },
    { press: 'Control+O', call: null, taken: false },   // Caps Lock: the upper-case letter without Shift
    { press: 'Control+r', call: 'render_file_to_html', taken: true },
    { press: 'Control+R', call: null, taken: false },
    { press: 'Control+e', call: 'open_editor_window', taken: true },
    { press: 'Control+E', call: null, taken: false },
    { press: 'Control+n', call: 'create_new_window_command', taken: true },
    { press: 'Control+N', call: null, taken: false },
    { press: 'Control+w', call: 'window.close', taken: true },
    { press: 'Meta+w', call: 'window.close', taken: true },
    { press: 'Control+Shift+W', call: null, taken: false },
    { press: 'Control+c', call: null, taken: false },
    { press: 'Alt+o', call: null, taken: false },
  ];

  test('the key table: Ctrl or Meta, lower-case letters only where the table says', async () => {
    const view = await fileViewer({
      open_file_dialog: { result: null },
      create_new_window_command: { result: null },
      open_editor_window: { result: null },
    });
    await view.idle();
    await view.page.evaluate(() => {
      window.taken = [];
      window.addEventListener('keydown', (e) => window.taken.push(e.defaultPrevented));
    });
    for (const row of KEYS) {
      const before = (await view.calls()).length;
      await pressAndSettle(view, row.press);
      const calls = (await view.calls()).slice(before).map((c) => c.cmd)
        .filter((c) => !['is_writable', 'window.set_title', 'window.is_visible', 'show_window', 'start_file_watcher'].includes(c));
      assert.deepEqual(calls, row.call ? [row.call] : [], row.press);
      assert.equal(await view.page.evaluate(() => window.taken.at(-1)), row.taken, `${row.press} default prevented`);
    }
    await view.close();
  });

  test('find, theme, print and the edit keys', async () => {
    const view = await fileViewer();
    await view.idle();
    await view.page.evaluate(() => { window.printed = 0; window.print = () => { window.printed++; }; });

    await pressAndSettle(view, 'Control+Shift+F');
    assert.equal(await view.page.isVisible('.find-overlay'), true, 'Ctrl+Shift+F opens find');
    await view.page.keyboard.press('Escape');
    assert.equal(await view.page.isVisible('.find-overlay'), false);
    await view.page.keyboard.press('Control+f');
    assert.equal(await view.page.isVisible('.find-overlay'), true);
    await view.page.keyboard.press('Control+f');
    assert.equal(await view.page.isVisible('.find-overlay'), true, 'Ctrl+F opens, it does not toggle');

    await view.page.keyboard.press('Control+p');
    await view.page.keyboard.press('Control+P');
    assert.equal(await view.page.evaluate(() => window.printed), 2);

    await view.page.keyboard.press('Control+t');
    assert.equal(await view.page.isVisible('#theme-menu'), true);
    await view.page.keyboard.press('Control+T');
    assert.equal(await view.page.isVisible('#theme-menu'), true, 'Ctrl+Shift+T is not taken');
    await view.page.keyboard.press('Control+t');
    assert.equal(await view.page.isVisible('#theme-menu'), false);

    // Undo and redo act on the find input, which keeps the focus.
    await view.page.fill('#find-input', '');
    await view.page.focus('#find-input');
    await view.page.keyboard.insertText('abc');  // one edit, so one undo step
    await view.page.keyboard.press('Control+z');
    assert.equal(await view.page.inputValue('#find-input'), '');
    await view.page.keyboard.press('Control+Shift+Z');
    assert.equal(await view.page.inputValue('#find-input'), 'abc');
    await view.page.keyboard.press('Control+Z');
    assert.equal(await view.page.inputValue('#find-input'), '');
    await view.page.keyboard.press('Control+y');
    assert.equal(await view.page.inputValue('#find-input'), 'abc');
    await view.close();
  });

  test('failures of Ctrl+N and Ctrl+W are logged', async () => {
    const view = await fileViewer({
      create_new_window_command: { error: 'Failed to create window: x' },
      'window.close': { error: 'Command window.close not allowed by ACL' },
    });
    await view.idle();
    await pressAndSettle(view, 'Control+n');
    await pressAndSettle(view, 'Control+w');
    const errors = consoleTexts(view, 'error');
    assert.ok(errors.includes('Failed to create new window: Failed to create window: x'));
    assert.ok(errors.includes('Failed to close window: Command window.close not allowed by ACL'));
    await view.close();
  });
});

describe('find', () => {
  const DOC = '<p id="run">aaaa</p><p id="two">foo <em>bar</em> and foo bar</p>' +
    '<p id="odd">İİ abc</p><p>' + '<br>'.repeat(150) + '</p><p id="far">far aa</p>';

  async function findView() {
    const view = await fileViewer({ render_file_to_html: { result: DOC } });
    await view.idle();
    return view;
  }

  const state = (view) => view.page.evaluate(() => {
    const sel = getSelection();
    const content = document.getElementById('markdown-content');
    const range = sel.rangeCount && content.contains(sel.getRangeAt(0).startContainer) ? sel.getRangeAt(0) : null;
    return {
      count: document.getElementById('find-count').textContent,
      selected: sel.toString(),
      where: range ? `${range.startContainer.parentElement.id}:${range.startOffset}-${range.endOffset}` : null,
    };
  });

  async function search(view, query) {
    await view.page.fill('#find-input', query);
    await view.page.press('#find-input', 'Enter');
    return state(view);
  }

  test('matches, count and selection', async () => {
    const view = await findView();
    await clickAndSettle(view, '#find-btn');
    assert.equal(await view.page.evaluate(() => document.activeElement.id), 'find-input');
    assert.equal(await view.page.getAttribute('#find-input', 'placeholder'), 'Find...');

    assert.deepEqual(await search(view, 'AA'), { count: '1/4', selected: 'aa', where: 'run:0-2' });
    // Enter walks the matches and wraps from the last to the first; Shift+Enter goes back.
    const walk = [];
    for (let i = 0; i < 4; ++i) {
      await view.page.press('#find-input', 'Enter');
      walk.push((await state(view)).where);
    }
    assert.deepEqual(walk, ['run:1-3', 'run:2-4', 'far:4-6', 'run:0-2']);
    await view.page.press('#find-input', 'Shift+Enter');
    assert.deepEqual(await state(view), { count: '4/4', selected: 'aa', where: 'far:4-6' });
    await view.page.click('#find-next');
    assert.equal((await state(view)).count, '1/4');
    await view.page.click('#find-prev');
    assert.equal((await state(view)).count, '4/4');

    // The far match scrolls into view.
    await view.until(() => document.querySelector('.content-wrapper').scrollTop > 1000);

    assert.deepEqual(await search(view, 'aaaa'), { count: '1/1', selected: 'aaaa', where: 'run:0-4' });
    assert.deepEqual(await search(view, 'foo bar'), { count: '1/1', selected: 'foo bar', where: 'two:5-12' },
      'the emphasised word is not matched across the split');
    assert.deepEqual(await search(view, 'ABC'), { count: '1/1', selected: 'abc', where: 'odd:3-6' },
      'positions stay in the node although lower-casing lengthens İ');
    assert.deepEqual((await search(view, 'i̇')).selected, 'İ');
    assert.deepEqual(await search(view, 'zzz'), { count: '', selected: '', where: null });
    await search(view, 'aa');
    assert.deepEqual(await search(view, '   '), { count: '', selected: '', where: null });
    await view.close();
  });

  test('typing searches nothing; a changed query searches on Enter', async () => {
    const view = await findView();
    await view.page.keyboard.press('Control+f');
    await view.page.keyboard.type('aa');
    assert.deepEqual((await state(view)).count, '');
    await view.page.keyboard.press('Enter');
    assert.equal((await state(view)).count, '1/4');
    // The query can be edited while a match is marked.
    await view.page.keyboard.press('Backspace');
    assert.equal(await view.page.inputValue('#find-input'), 'a');
    await view.page.keyboard.press('Enter');
    assert.equal((await state(view)).count, '1/11', 'the new query "a" starts from its first match');
    await view.page.keyboard.type('aa');
    assert.equal(await view.page.inputValue('#find-input'), 'aaa');
    await view.page.keyboard.press('Enter');
    assert.equal((await state(view)).count, '1/2');
    await view.close();
  });

  test('opening takes the selection; closing clears the results but keeps the query', async () => {
    const view = await findView();
    await view.page.evaluate(() => {
      const text = document.getElementById('two').firstChild;
      const range = document.createRange();
      range.setStart(text, 0);
      range.setEnd(text, 3);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    await view.page.keyboard.press('Control+f');
    assert.equal(await view.page.inputValue('#find-input'), 'foo');
    assert.equal(await view.page.evaluate(() => {
      const input = document.getElementById('find-input');
      return input.selectionStart === 0 && input.selectionEnd === 3;
    }), true, 'the input text is selected');
    await view.page.keyboard.press('Enter');
    assert.equal((await state(view)).count, '1/2');

    await view.page.click('#find-close');
    assert.equal(await view.page.isVisible('.find-overlay'), false);
    assert.deepEqual(await state(view), { count: '', selected: '', where: null });

    // Nothing selected: the earlier query stays; the overlay is built once.
    await clickAndSettle(view, '#find-btn');
    assert.equal(await view.page.inputValue('#find-input'), 'foo');
    assert.equal(await view.page.locator('.find-overlay').count(), 1);
    assert.equal(await view.page.evaluate(() => document.body.lastElementChild.className), 'find-overlay show');
    await view.page.keyboard.press('Enter');
    assert.equal((await state(view)).count, '1/2');
    // The overlay covers the Find button while shown; the button still closes it.
    await view.page.$eval('#find-btn', (button) => button.click());
    assert.equal(await view.page.isVisible('.find-overlay'), false, 'the Find button closes it again');
    await view.close();
  });

  test('a new rendering while a search is shown searches the new document', async () => {
    const view = await findView();
    await view.page.keyboard.press('Control+f');
    await search(view, 'foo');
    await view.page.press('#find-input', 'Enter');
    assert.equal((await state(view)).count, '2/2');
    await view.answer('render_file_to_html', { result: '<p id="new">foo foo foo</p>' });
    await view.page.evaluate(() => window.refreshFile());
    await view.idle();
    assert.deepEqual(await state(view), { count: '2/3', selected: 'foo', where: 'new:4-7' });
    await view.page.press('#find-input', 'Enter');
    assert.deepEqual(await state(view), { count: '3/3', selected: 'foo', where: 'new:8-11' });
    await view.close();
  });
});

describe('linked scrolling', () => {
  const LINES = 400;
  const lines = Array.from({ length: LINES }, (_, i) => `<span class="line">line ${i + 1}</span>\n`).join('');
  const RENDERINGS = {
    json: `<div class="highlight"><pre><code class="language-json">${lines}</code></pre></div>`,
    yaml: `<div class="highlight"><pre><code class="language-yaml">${lines}</code></pre></div>`,
    txt: `<div class="markdown-body"><pre class="plain-text">${lines}</pre></div>`,
    markdown: `<h1>Title</h1>${'<p>Paragraph text that fills the page.</p>'.repeat(300)}`,
  };
  const PATHS = { json: '/d/data.json', yaml: '/d/conf.yaml', txt: '/d/notes.txt', markdown: '/d/doc.md' };

  async function scrollView(kind, extra = {}, options = {}) {
    const view = await fileViewer({
      get_file_path_from_window_label: { result: PATHS[kind] },
      render_file_to_html: { result: RENDERINGS[kind] },
      ...extra,
    }, options);
    await view.idle();
    // The page puts a new file at its top by a move of its own, whose scroll event it ignores
    // until its next frame; a scroll of the test's inside that frame would be ignored with it.
    if (!options.clock) await view.frames(2);
    return view;
  }

  const metrics = (view) => view.page.evaluate(() => {
    const w = document.querySelector('.content-wrapper');
    const pre = document.querySelector('#markdown-content pre');
    let top = 0;
    for (let n = pre; n && n !== w; n = n.offsetParent) top += n.offsetTop;
    return {
      scrollTop: w.scrollTop, range: w.scrollHeight - w.clientHeight, preTop: top,
      lineHeight: pre ? parseFloat(getComputedStyle(pre).lineHeight) : null,
    };
  });

  const broadcasts = async (view) => named(await view.calls(), 'broadcast_scroll_sync').map((c) => c.args.payload);

  test('one broadcast per frame, with the position read in the frame', async () => {
    const view = await scrollView('json', {}, { clock: 'paused' });
    await view.page.clock.runFor(50);
    await view.idle();
    const { preTop, lineHeight } = await metrics(view);
    await view.page.evaluate(() => {
      const w = document.querySelector('.content-wrapper');
      for (let i = 0; i < 3; ++i) w.dispatchEvent(new Event('scroll'));
    });
    await view.page.evaluate((top) => { document.querySelector('.content-wrapper').scrollTop = top; },
      preTop + 9 * lineHeight + 3);
    assert.deepEqual(await broadcasts(view), [], 'nothing before the frame');
    await view.page.clock.runFor(100);
    await view.idle();
    assert.deepEqual(await broadcasts(view), [
      { source: LABEL, file_path: PATHS.json, kind: 'json', line: 10, percent: null },
    ]);
    await view.close();
  });

  test('the sender measures lines of JSON, YAML and text blocks and fractions of Markdown', async (t) => {
    for (const kind of ['json', 'yaml', 'txt', 'markdown']) {
      await t.test(kind, async () => {
        const view = await scrollView(kind);
        const m = await metrics(view);
        if (kind === 'markdown') {
          await view.page.evaluate((top) => { document.querySelector('.content-wrapper').scrollTop = top; }, m.range / 4);
        } else {
          assert.equal(m.lineHeight, 19.72);
          await view.page.evaluate((top) => { document.querySelector('.content-wrapper').scrollTop = top; },
            m.preTop + 41 * m.lineHeight + 1);
        }
        await view.until(() => window.__HARNESS__.calls().some((c) => c.cmd === 'broadcast_scroll_sync'));
        await view.idle();
        const [payload] = await broadcasts(view);
        if (kind === 'markdown') {
          assert.equal(payload.line, null);
          assert.ok(Math.abs(payload.percent - 0.25) < 0.002, String(payload.percent));
        } else {
          assert.deepEqual({ line: payload.line, percent: payload.percent }, { line: 42, percent: null });
        }
        assert.equal(payload.kind, kind);
        await view.close();
      });
    }
  });

  test('the receiver follows other windows for its own path only, and never sends it back', async () => {
    const view = await scrollView('json');
    const m = await metrics(view);
    const other = { source: 'editor-5a3c1d2e-0000-4000-8000-000000000001', file_path: PATHS.json, kind: 'json' };
    const rows = [
      { name: 'a line', payload: { ...other, line: 50, percent: null }, top: m.preTop + 49 * m.lineHeight },
      { name: 'line 0 counts as 1', payload: { ...other, line: 0, percent: null }, top: m.preTop },
      { name: 'its own position', payload: { ...other, source: LABEL, line: 90 }, top: m.preTop },
      { name: 'another file', payload: { ...other, file_path: '/d/DATA.json', line: 90 }, top: m.preTop },
      { name: 'a fraction', payload: { ...other, kind: 'markdown', line: null, percent: 0.5 }, top: m.range / 2 },
      { name: 'neither line nor fraction', payload: { ...other, line: null, percent: null }, top: m.range / 2 },
      { name: 'no payload', payload: null, top: m.range / 2 },
    ];
    for (const row of rows) {
      await view.emit('scroll-sync', row.payload);
      await view.frames();
      const { scrollTop } = await metrics(view);
      assert.ok(Math.abs(scrollTop - row.top) <= 1, `${row.name}: ${scrollTop} against ${row.top}`);
    }
    await view.idle();
    assert.deepEqual(await broadcasts(view), [], 'programmatic scrolls are not broadcast');

    await view.emit('scroll-link-changed', false);
    await view.emit('scroll-sync', { ...other, line: 10 });
    await view.frames();
    assert.ok(Math.abs((await metrics(view)).scrollTop - m.range / 2) <= 1, 'ignored while linking is off');
    await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 100; });
    await view.frames();
    await view.idle();
    assert.deepEqual(await broadcasts(view), [], 'and nothing is sent');

    await view.emit('scroll-link-changed', true);
    await view.emit('scroll-sync', { ...other, line: 10 });
    await view.frames();
    assert.ok(Math.abs((await metrics(view)).scrollTop - (m.preTop + 9 * m.lineHeight)) <= 1);
    await view.close();
  });

  test('text and YAML viewers follow lines; an editor\'s fraction for them is followed too', async () => {
    for (const kind of ['txt', 'yaml']) {
      const view = await scrollView(kind);
      const m = await metrics(view);
      await view.emit('scroll-sync', { source: 'markdown-file-other', file_path: PATHS[kind], kind, line: 30, percent: null });
      await view.frames();
      assert.ok(Math.abs((await metrics(view)).scrollTop - (m.preTop + 29 * m.lineHeight)) <= 1, kind);
      await view.emit('scroll-sync', { source: 'editor-x', file_path: PATHS[kind], kind, line: null, percent: 0.75 });
      await view.frames();
      assert.ok(Math.abs((await metrics(view)).scrollTop - 0.75 * m.range) <= 1, kind);
      await view.close();
    }
  });

  test('content shorter than the window reports 0 %', async () => {
    const view = await fileViewer({ render_file_to_html: { result: '<p>short</p>' } });
    await view.idle();
    await view.page.evaluate(() => {
      const w = document.querySelector('.content-wrapper');
      w.dispatchEvent(new Event('scroll'));
    });
    await view.until(() => window.__HARNESS__.calls().some((c) => c.cmd === 'broadcast_scroll_sync'));
    await view.idle();
    assert.equal((await broadcasts(view))[0].percent, 0);
    await view.close();
  });

  test('a refresh keeps the reader\'s place', async (t) => {
    await t.test('JSON: the same line, at its start', async () => {
      const view = await scrollView('json');
      const m = await metrics(view);
      await view.page.evaluate((top) => { document.querySelector('.content-wrapper').scrollTop = top; },
        m.preTop + 39 * m.lineHeight + 7);
      await view.answer('render_file_to_html', { result: RENDERINGS.json.replace('line 1<', 'line one<') });
      await pressAndSettle(view, 'Control+r');
      const after = await metrics(view);
      assert.ok(Math.abs(after.scrollTop - (m.preTop + 39 * m.lineHeight)) <= 1, String(after.scrollTop));
      assert.ok((await view.page.textContent('#markdown-content')).includes('line one'));
      await view.close();
    });
    await t.test('Markdown: the same fraction of the new range', async () => {
      const view = await scrollView('markdown');
      const m = await metrics(view);
      await view.page.evaluate((top) => { document.querySelector('.content-wrapper').scrollTop = top; }, m.range / 2);
      await view.frames();
      await view.idle();
      await view.answer('render_file_to_html', { result: RENDERINGS.markdown + '<p>' + '<br>'.repeat(200) + '</p>' });
      await pressAndSettle(view, 'Control+r');
      const after = await metrics(view);
      assert.ok(after.range > m.range + 3000);
      assert.ok(Math.abs(after.scrollTop - after.range / 2) <= 2, `${after.scrollTop} of ${after.range}`);
      await view.close();
    });
  });

  test('another file opened through Open starts at its top; the same file keeps its place', async (t) => {
    const rows = [
      { name: 'another JSON file', opened: '/d/other.json', top: () => 0 },
      { name: 'a Markdown file', opened: '/d/doc.md', top: () => 0 },
      { name: 'the same file', opened: PATHS.json, top: (m) => m.preTop + 23 * m.lineHeight },
    ];
    for (const row of rows) {
      await t.test(row.name, async () => {
        const view = await scrollView('json', {
          open_file_dialog: { result: row.opened },
          render_file_to_html: (args) => ({ result: args.path.endsWith('.md')
            ? '<h1>Title</h1>' + '<p>Paragraph text that fills the page.</p>'.repeat(300)
            : '<div class="highlight"><pre><code class="language-json">' +
              Array.from({ length: 400 }, (_, i) => `<span class="line">${args.path} ${i + 1}</span>\n`).join('') +
              '</code></pre></div>' }),
        });
        const m = await metrics(view);
        await view.page.evaluate((top) => { document.querySelector('.content-wrapper').scrollTop = top; },
          m.preTop + 23 * m.lineHeight + 5);
        await view.frames();
        await view.idle();
        await clickAndSettle(view, '#open-btn');
        await view.frames();
        assert.ok((await view.page.textContent('#markdown-content')).includes(row.opened.endsWith('.md') ? 'Title' : row.opened));
        const { scrollTop } = await metrics(view);
        assert.ok(Math.abs(scrollTop - row.top(m)) <= 1, `${scrollTop} against ${row.top(m)}`);
        await view.close();
      });
    }
  });

  test('a fraction sent while a long Markdown document is still going in is one of the whole document', async () => {
    const long = Array.from({ length: 8000 }, (_, i) => `<p>Paragraph ${i + 1} of the long document.</p>`).join('\n');
    const view = await viewer({
      open_file_dialog: { result: PATHS.markdown },
      render_file_to_html: { result: long },
      'window.is_visible': { result: true },
    });
    await view.idle();
    // Frames are held back (their callbacks kept), so the rest stays out while the view scrolls.
    await holdFrames(view);
    await pressAndSettle(view, 'Control+o');
    // One round of frames: the top is drawn and the opening's own scroll is over; the rest waits
    // for the next frame.
    const held = await view.page.evaluate(() => new Promise((resolve) => {
      for (const callback of window.heldFrames.splice(0)) callback(performance.now());
      setTimeout(() => resolve(window.heldFrames.length), 0);
    }));
    await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 600; });
    // The scroll event asks for the sender's frame.
    await view.until((n) => window.heldFrames.length > n, held);
    assert.ok(!(await view.page.textContent('#markdown-content')).includes('Paragraph 8000'), 'the rest is still out');
    await view.page.evaluate(() => {
      window.requestAnimationFrame = window.realFrame;
      for (const callback of window.heldFrames) callback(performance.now());
    });
    await view.until(() => document.getElementById('markdown-content').textContent.includes('Paragraph 8000'));
    await view.until(() => window.__HARNESS__.calls().some((c) => c.cmd === 'broadcast_scroll_sync'));
    await view.frames();
    await view.idle();
    const { scrollTop, range } = await view.page.evaluate(() => {
      const w = document.querySelector('.content-wrapper');
      return { scrollTop: w.scrollTop, range: w.scrollHeight - w.clientHeight };
    });
    assert.equal(scrollTop, 600);
    const sent = await broadcasts(view);
    assert.ok(sent.length > 0);
    for (const payload of sent) {
      assert.equal(payload.kind, 'markdown');
      assert.ok(Math.abs(payload.percent - scrollTop / range) < 0.0005, `${payload.percent} against ${scrollTop / range}`);
    }
    await view.close();
  });

  test('a failed broadcast is a warning', async () => {
    const view = await scrollView('markdown', { broadcast_scroll_sync: { error: 'emit failed' } });
    await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 500; });
    await view.until(() => window.__HARNESS__.calls().some((c) => c.cmd === 'broadcast_scroll_sync'));
    await view.idle();
    assert.ok(consoleTexts(view, 'warning').includes('Failed to broadcast scroll sync: emit failed'));
    await view.close();
  });
});

describe('links', () => {
  const DOC = '<p><a id="web" href="https://example.com/a?b=1">web</a> ' +
    '<a id="plain" href="http://example.org/"><em id="inner">plain</em></a> ' +
    '<a id="mail" href="mailto:someone@example.com">mail</a> <a id="hash" href="#">hash</a> ' +
    '<a id="rel" href="other.md">rel</a> <a id="bare">bare</a> <span id="text">text</span>' +
    '<sup class="footnote-reference"><a id="fn" href="#">1</a></sup></p>';

  test('web links go to the opener; nothing navigates the page', async () => {
    const view = await fileViewer({
      render_file_to_html: { result: DOC },
      'opener.open_url': OPENER_SCOPE,
    });
    await view.idle();
    // Rendering again must not bind a second handler.
    await pressAndSettle(view, 'Control+r');
    await pressAndSettle(view, 'Control+r');
    const url = view.page.url();
    const rows = [
      { click: '#web', opened: ['https://example.com/a?b=1'], log: null },
      { click: '#inner', opened: ['http://example.org/'], log: null },
      { click: '#web', modifiers: ['Control'], opened: ['https://example.com/a?b=1'], log: null },
      { click: '#mail', opened: [], log: null },
      { click: '#hash', opened: ['#'], log: 'Failed to open external link: Not allowed to open url #' },
      { click: '#fn', opened: ['#'], log: 'Failed to open external link: Not allowed to open url #' },
      { click: '#rel', opened: ['other.md'], log: 'Failed to open external link: Not allowed to open url other.md' },
      { click: '#bare', opened: [''], log: 'Failed to open external link: Not allowed to open url ' },
      { click: '#text', opened: [], log: null },
    ];
    for (const row of rows) {
      const before = (await view.calls()).length;
      const logs = view.console.length;
      await clickAndSettle(view, row.click, { modifiers: row.modifiers });
      const opened = named((await view.calls()).slice(before), 'opener.open_url').map((c) => c.args.url);
      assert.deepEqual(opened, row.opened, row.click);
      const newLogs = view.console.slice(logs).map((m) => m.text);
      assert.deepEqual(newLogs, row.log ? [row.log] : [], row.click);
      assert.equal(view.page.url(), url, `${row.click} does not navigate`);
    }
    assert.deepEqual(await view.alerts(), []);
    await view.close();
  });
});

describe('footnotes', () => {
  // As the renderer writes them: every reference's link points to "#" and shows the number of
  // its definition, which carries the label as id; a definition can stand inside a list item.
  const filler = '<p>Paragraph text that fills the page.</p>'.repeat(150);
  const DOC = '<p>First<sup class="footnote-reference"><a id="ref-one" href="#">1</a></sup> and ' +
    'second<sup class="footnote-reference"><a id="ref-two" href="#">2</a></sup>.</p>' + filler +
    '<div class="footnote-definition" id="one"><sup class="footnote-definition-label">1</sup>\n<p>Note one.</p>\n</div>' +
    filler + '<ul><li><p>item</p><div class="footnote-definition" id="two">' +
    '<sup class="footnote-definition-label">2</sup>\n<p>Note two.</p>\n</div></li></ul>' + filler;

  test('a click on a reference brings its definition to the top of the view, without navigating', async () => {
    const view = await fileViewer({ render_file_to_html: { result: DOC }, 'opener.open_url': OPENER_SCOPE });
    await view.idle();
    const url = view.page.url();
    for (const [reference, definition] of [['#ref-two', '#two'], ['#ref-one', '#one']]) {
      await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 0; });
      await view.frames();
      const logs = view.console.length;
      const before = (await view.calls()).length;
      await clickAndSettle(view, reference);
      await view.frames();
      const offset = await view.page.evaluate((selector) => document.querySelector(selector).getBoundingClientRect().top -
        document.querySelector('.content-wrapper').getBoundingClientRect().top, definition);
      assert.ok(Math.abs(offset) <= 1, `${definition} stands ${offset} px from the top of the view`);
      assert.deepEqual(named((await view.calls()).slice(before), 'opener.open_url'), [], reference);
      assert.deepEqual(view.console.slice(logs), [], reference);
      assert.equal(view.page.url(), url);
    }
    // The jump is the reader's own scroll: linked windows follow it.
    const sent = named(await view.calls(), 'broadcast_scroll_sync');
    assert.ok(sent.length > 0 && sent.at(-1).args.payload.percent > 0);
    await view.close();
  });
});

describe('a document with the ids of the page\'s own elements', () => {
  // Footnote definitions carry their label as id, so a file decides which ids its document has.
  const footnote = (label) => `<div class="footnote-definition" id="${label}">` +
    `<sup class="footnote-definition-label">1</sup><p>Note ${label}</p></div>`;

  test('a footnote labelled __DEV__ does not turn on the debug output', async () => {
    const view = await fileViewer({ render_file_to_html: { result: `<p>Body</p>${footnote('__DEV__')}` } });
    await view.idle();
    // The element shows as a property of the window.
    assert.equal(await view.page.evaluate(() => window.__DEV__ instanceof HTMLElement), true);
    await view.page.evaluate(() => console.log('[DEBUG] hidden'));
    assert.deepEqual(consoleTexts(view, 'log'), []);
    await view.close();
  });

  test('a footnote labelled find-count leaves the overlay its count', async () => {
    const view = await fileViewer({
      render_file_to_html: { result: `<p>word and word</p>${footnote('find-count')}` },
    });
    await view.idle();
    await clickAndSettle(view, '#find-btn');
    await view.page.fill('.find-overlay .find-input', 'word');
    await view.page.press('.find-overlay .find-input', 'Enter');
    assert.equal(await view.page.textContent('.find-overlay .find-count'), '1/2');
    assert.equal(await view.page.textContent('.footnote-definition'), '1Note find-count');
    await view.page.press('.find-overlay .find-input', 'Escape');
    assert.equal(await view.page.textContent('.find-overlay .find-count'), '');
    assert.equal(await view.page.textContent('.footnote-definition'), '1Note find-count');
    await view.close();
  });

  test('a footnote labelled syntax-css does not take the stylesheet that answers after it', async () => {
    const view = await fileViewer({
      render_file_to_html: { result: `<p>Body</p>${footnote('syntax-css')}` },
      get_syntax_css: (args) => ({ result: `.sheet-for-${args.theme} { color: red; }`, delay: 300 }),
    });
    await view.page.waitForSelector('.footnote-definition');
    await view.idle();
    assert.equal(await view.page.textContent('.footnote-definition'), '1Note syntax-css');
    assert.deepEqual(await syntaxSheets(view), ['.sheet-for-system']);
    // A later theme replaces the same sheet; the footnote keeps its text.
    await view.page.click('#theme-btn');
    await clickAndSettle(view, '.theme-option[data-theme="drac"]');
    assert.equal(await view.page.textContent('.footnote-definition'), '1Note syntax-css');
    assert.deepEqual(await syntaxSheets(view), ['.sheet-for-drac']);
    await view.close();
  });
});

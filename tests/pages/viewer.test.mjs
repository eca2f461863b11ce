// The viewer page in Chromium against the scripted host: start-up, opening, badge, themes, Edit.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  startBrowser, stopBrowser, LABEL, FILE, viewer, fileViewer, assertOrder, steps, named, consoleTexts,
  OPENER_SCOPE, clickAndSettle, pressAndSettle, syntaxSheets, holdFrames,
} from './viewer-fixtures.mjs';

before(startBrowser);
after(stopBrowser);

describe('start-up', () => {
  test('theme in force and all four listeners registered before the first rendering', async () => {
    const view = await fileViewer({
      get_preferences: { result: { theme: 'dark', window_width: 900, window_height: 800 } },
    });
    await view.idle();
    const calls = await view.calls();
    const seq = steps(calls);
    assertOrder(seq, [
      'get_preferences',
      // applyTheme starts the save, the stylesheet and the broadcast in this order
      'get_preferences', 'get_syntax_css', 'broadcast_theme_change',
      'listen file-changed', 'listen theme-changed', 'listen scroll-link-changed', 'listen scroll-sync',
      'get_file_path_from_window_label', 'render_file_to_html',
      'window.set_title', 'window.is_visible', 'show_window', 'start_file_watcher',
    ]);
    assert.deepEqual(named(calls, 'render_file_to_html')[0].args, { path: FILE, theme: 'dark' });
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(named(calls, 'window.set_title')[0].args.title, 'Tarnwick - Guide.md');
    assert.deepEqual(named(calls, 'show_window')[0].args, { windowLabel: LABEL });
    assert.deepEqual(named(calls, 'start_file_watcher')[0].args, { filePath: FILE, windowLabel: LABEL });
    assert.deepEqual(named(calls, 'save_preferences')[0].args.preferences,
      { theme: 'dark', window_width: 900, window_height: 800 });
    assert.equal(await view.page.innerHTML('#markdown-content'), '<h1>Guide</h1><p>Body text</p>');
    assert.equal(await view.page.getAttribute('#edit-btn', 'disabled'), null);
    assert.deepEqual(view.errors, []);
    await view.close();
  });

  test('a visible window is not shown again', async () => {
    const view = await fileViewer({ 'window.is_visible': { result: true } });
    await view.idle();
    const seq = await view.commands();
    assert.ok(seq.includes('window.is_visible'));
    assert.ok(!seq.includes('show_window'));
    await view.close();
  });

  test('an untitled viewer stays on its welcome message and does nothing without a file', async () => {
    const view = await viewer({}, { label: 'markdown-2f1b6a8e-0c3d-4e5f-9a7b-1c2d3e4f5a6b' });
    await view.idle();
    assert.equal(await view.page.textContent('.welcome-message h1'), 'Welcome to Tarnwick');
    assert.equal(await view.page.getAttribute('#edit-btn', 'disabled'), 'true');

    await pressAndSettle(view, 'Control+e');
    assert.deepEqual(await view.alerts(), ['Please open a file first']);

    await clickAndSettle(view, '#refresh-btn');
    await view.page.evaluate(() => window.refreshFile());
    await view.page.evaluate(() => {
      const wrapper = document.querySelector('.content-wrapper');
      wrapper.innerHTML += '<p>' + '<br>'.repeat(250) + '</p>';
      wrapper.scrollTop = 800;
    });
    await view.frames();
    await view.idle();
    const seq = await view.commands();
    for (const cmd of ['render_file_to_html', 'broadcast_scroll_sync', 'start_file_watcher', 'is_writable',
      'window.set_title']) {
      assert.ok(!seq.includes(cmd), `${cmd} is not called`);
    }
    await view.close();
  });

  test('start-up failures: the label lookup and a listener registration', async (t) => {
    await t.test('a failed label lookup leaves the welcome message', async () => {
      const view = await viewer({ get_file_path_from_window_label: { error: 'Failed to lock open windows: x' } });
      await view.idle();
      assert.ok(consoleTexts(view, 'error')
        .includes('[DEBUG] Failed to get file path from window label: Failed to lock open windows: x'));
      assert.ok(!(await view.commands()).includes('render_file_to_html'));
      assert.equal(await view.page.locator('.welcome-message').count(), 1);
      await view.close();
    });
    await t.test('a failed registration ends the sequence there', async () => {
      const view = await viewer({
        'event.listen': (args) => (args.event === 'scroll-link-changed'
          ? { error: 'Command event.listen not allowed by ACL' } : { result: 7 }),
        get_file_path_from_window_label: { result: FILE },
      });
      await view.idle();
      assert.ok(consoleTexts(view, 'error')
        .includes('[CRITICAL ERROR] Initialization failed: Command event.listen not allowed by ACL'));
      const seq = steps(await view.calls());
      assert.ok(!seq.includes('listen scroll-sync'));
      assert.ok(!seq.includes('get_file_path_from_window_label'));
      await view.close();
    });
  });

  test('the console filter drops debug logs unless __DEV__ is set; errors always pass', async () => {
    const view = await viewer();
    await view.idle();
    await view.page.evaluate(() => {
      console.log('[DEBUG] hidden');
      console.log('shown');
      console.log('');
      console.error('[DEBUG] error passes');
      console.warn('[DEBUG] warning passes');
      window.__DEV__ = true;
      console.log('[DEBUG] shown in development');
    });
    assert.deepEqual(view.console.map((m) => `${m.type} ${m.text}`), [
      'log shown', 'log ', 'error [DEBUG] error passes', 'warning [DEBUG] warning passes',
      'log [DEBUG] shown in development',
    ]);
    await view.close();
  });

  test('unloading asks the host to release the watches without waiting', async () => {
    const view = await fileViewer({ stop_file_watcher: { error: 'poisoned lock: another task failed inside' } });
    await view.idle();
    await view.page.evaluate(() => window.dispatchEvent(new Event('beforeunload')));
    await view.idle();
    assert.deepEqual(named(await view.calls(), 'stop_file_watcher').map((c) => c.args), [{ windowLabel: LABEL }]);
    assert.ok(consoleTexts(view, 'error')
      .includes('Failed to stop file watcher: poisoned lock: another task failed inside'));
    await view.close();
  });
});

describe('opening files', () => {
  // One viewer opens every path through the dialog; each row says what the page makes of it.
  const KINDS = [
    { path: '/d/Notes.MD', kind: 'markdown', editable: true, title: 'Tarnwick - Notes.MD' },
    { path: 'C:\\docs\\data.Json', kind: 'json', editable: true, title: 'Tarnwick - data.Json' },
    { path: '/d/conf.yml', kind: 'yaml', editable: true, title: 'Tarnwick - conf.yml' },
    { path: '/d/conf.YAML', kind: 'yaml', editable: true, title: 'Tarnwick - conf.YAML' },
    { path: '/d/log.TXT', kind: 'txt', editable: true, title: 'Tarnwick - log.TXT' },
    { path: '/d/README', kind: 'markdown', editable: false, title: 'Tarnwick - README' },
    { path: '/d/page.html', kind: 'markdown', editable: false, title: 'Tarnwick - page.html' },
    { path: '/d/folder/', kind: 'markdown', editable: false, title: null },
  ];

  test('the kind, the title and the Edit button follow the path as written', async () => {
    const view = await viewer({
      open_file_dialog: KINDS.map((k) => ({ result: k.path })),
      // A tall rendering of the right shape, so that a scroll reports the page's kind.
      render_file_to_html: (args) => {
        const lines = Array.from({ length: 400 }, (_, i) => `line ${i + 1}\n`).join('');
        const p = args.path.toLowerCase();
        if (p.endsWith('.txt')) return { result: `<div class="markdown-body"><pre class="plain-text">${lines}</pre></div>` };
        if (/\.(json|ya?ml)$/.test(p)) return { result: `<div class="highlight"><pre><code>${lines}</code></pre></div>` };
        return { result: `<p>${args.path}</p><p>${'<br>'.repeat(300)}</p>` };
      },
    });
    await view.idle();
    for (const row of KINDS) {
      const before = (await view.calls()).length;
      await clickAndSettle(view, '#open-btn');
      await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 600; });
      await view.until((n) => window.__HARNESS__.calls().slice(n)
        .some((c) => c.cmd === 'broadcast_scroll_sync'), before);
      await view.idle();
      const calls = (await view.calls()).slice(before);
      assert.deepEqual(named(calls, 'render_file_to_html').map((c) => c.args.path), [row.path], row.path);
      assert.equal(named(calls, 'broadcast_scroll_sync')[0].args.payload.kind, row.kind, row.path);
      assert.deepEqual(named(calls, 'window.set_title').map((c) => c.args.title), row.title ? [row.title] : [],
        row.path);
      assert.deepEqual(named(calls, 'start_file_watcher').map((c) => c.args.filePath), [row.path]);
      assert.equal(await view.page.getAttribute('#edit-btn', 'disabled'), row.editable ? null : 'true', row.path);
      await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 0; });
      await view.frames();
      await view.idle();
    }
    await view.close();
  });

  test('a failed rendering shows the escaped error in red and the opening goes on', async () => {
    const error = 'Invalid JSON: expected value <at> line 1 & "column" \'2\'';
    const view = await fileViewer({
      get_file_path_from_window_label: { result: '/d/broken.json' },
      render_file_to_html: [{ error }, { result: '<div class="highlight"><pre><code>{}\n</code></pre></div>' }],
    });
    await view.idle();
    const pre = view.page.locator('#markdown-content > .markdown-body > pre');
    assert.equal(await pre.textContent(), error);
    // Red by the stylesheet: the page's policy applies no style attribute.
    assert.deepEqual(await pre.evaluate((el) => {
      const probe = document.createElement('span');
      probe.style.color = 'var(--danger, #c00)';
      el.parentElement.appendChild(probe);
      const red = getComputedStyle(probe).color;
      probe.remove();
      return [el.className, getComputedStyle(el).color === red, getComputedStyle(el).whiteSpace];
    }), ['render-error', true, 'pre-wrap']);
    assert.ok((await view.page.innerHTML('#markdown-content'))
      .includes('Invalid JSON: expected value &lt;at&gt; line 1 &amp; "column" \'2\''));
    assert.ok(consoleTexts(view, 'error').includes('[DEBUG] render_file_to_html failed: ' + error));
    assertOrder(await view.commands(), ['render_file_to_html', 'window.set_title', 'show_window', 'start_file_watcher']);

    await view.emit('file-changed', null);
    assert.equal(await view.page.isVisible('#refresh-indicator'), true);
    await clickAndSettle(view, '#refresh-btn');
    assert.equal(await view.page.innerHTML('#markdown-content'),
      '<div class="highlight"><pre><code>{}\n</code></pre></div>');
    assert.equal(await view.page.isVisible('#refresh-indicator'), false);
    assert.deepEqual(await view.alerts(), []);
    await view.close();
  });

  test('a refresh hides the badge also when its own rendering fails', async () => {
    const view = await fileViewer({
      render_file_to_html: [{ result: '<p>ok</p>' }, { error: 'Failed to stat file: No such file (os error 2)' }],
    });
    await view.idle();
    await view.emit('file-changed', null);
    await pressAndSettle(view, 'Control+r');
    assert.equal(await view.page.textContent('#markdown-content pre'), 'Failed to stat file: No such file (os error 2)');
    assert.equal(await view.page.isVisible('#refresh-indicator'), false);
    await view.close();
  });

  test('cancelling the dialog changes nothing', async () => {
    const view = await fileViewer({ open_file_dialog: [{ result: null }, { result: '' }] });
    await view.idle();
    await view.emit('file-changed', null);
    const before = await view.calls();
    const html = await view.page.innerHTML('#markdown-content');
    await clickAndSettle(view, '#open-btn');
    await pressAndSettle(view, 'Control+o');
    const after = (await view.calls()).slice(before.length);
    assert.deepEqual(after.map((c) => c.cmd), ['open_file_dialog', 'open_file_dialog']);
    assert.equal(await view.page.innerHTML('#markdown-content'), html);
    assert.equal(await view.page.isVisible('#refresh-indicator'), true);
    // Still the first file: a refresh renders it.
    await pressAndSettle(view, 'Control+r');
    assert.equal(named(await view.calls(), 'render_file_to_html').at(-1).args.path, FILE);
    assert.deepEqual(await view.alerts(), []);
    await view.close();
  });

  test('a failing dialog ends the opening without an alert', async () => {
    const view = await fileViewer({ open_file_dialog: { error: 'dialog gone' } });
    await view.idle();
    await clickAndSettle(view, '#open-btn');
    assert.deepEqual(await view.alerts(), []);
    assert.equal(named(await view.calls(), 'render_file_to_html').length, 1);
    await view.close();
  });

  test('an equal rendering leaves the document and its selection untouched', async () => {
    const view = await fileViewer();
    await view.idle();
    await view.page.evaluate(() => {
      const p = document.querySelector('#markdown-content p');
      p.marker = 'kept';
      getSelection().selectAllChildren(p);
    });
    await pressAndSettle(view, 'Control+r');
    assert.equal(await view.page.evaluate(() => document.querySelector('#markdown-content p').marker), 'kept');
    assert.equal(await view.page.evaluate(() => getSelection().toString()), 'Body text');
    // A different rendering goes in: the changed text replaces the old one under the selection
    // (which blocks stay is the next test's subject).
    await view.answer('render_file_to_html', { result: '<h1>Guide</h1><p>Changed</p>' });
    await pressAndSettle(view, 'Control+r');
    assert.equal(await view.page.textContent('#markdown-content p'), 'Changed');
    assert.equal(await view.page.evaluate(() => getSelection().toString()), '');
    await view.close();
  });

  test('a changed rendering replaces only the run of blocks that differs', async () => {
    // [case, first rendering, second rendering, the first's blocks still in place (their old text)]
    const cases = [
      ['one block changed in the middle', '<h1>A</h1><p>B</p><p>C</p>', '<h1>A</h1><h2>B</h2><p>C</p>', ['A', 'C']],
      ['the text of one paragraph', '<h1>A</h1><p>B</p><p>C</p>', '<h1>A</h1><p>B2</p><p>C</p>', ['A', 'B', 'C']],
      ['a block added at the end', '<p>A</p><p>B</p>', '<p>A</p><p>B</p><p>C</p>', ['A', 'B']],
      ['a block removed at the start', '<p>A</p><p>B</p><p>C</p>', '<p>B</p><p>C</p>', ['B', 'C']],
      // The list stays and only its second item is new.
      ['an edit inside a nested block', '<p>A</p><ul><li>x</li><li>y</li></ul><p>Z</p>',
        '<p>A</p><ul><li>x</li><li>y!</li></ul><p>Z</p>', ['A', 'xy', 'Z']],
      // A highlighted document is one block: it stays, its changed line is new.
      ['one line of a highlighted document',
        '<div class="highlight"><pre><code><span class="a">1</span>\n<span class="b">2</span>\n</code></pre></div>',
        '<div class="highlight"><pre><code><span class="a">1</span>\n<span class="b">3</span>\n</code></pre></div>', ['1\n2\n']],
      ['a block whose attributes changed', '<p>A</p><ol start="2"><li>x</li></ol>', '<p>A</p><ol start="3"><li>x</li></ol>', ['A']],
      ['nothing in common', '<p>A</p><p>B</p>', '<h2>C</h2>', []],
      ['equal blocks on both sides of a repeat', '<p>A</p><p>A</p>', '<p>A</p><p>A</p><p>A</p>', ['A', 'A']],
    ];
    for (const [name, first, second, kept] of cases) {
      const view = await fileViewer({ render_file_to_html: [{ result: first }, { result: second }] });
      await view.idle();
      await view.page.evaluate(() => {
        for (const block of document.getElementById('markdown-content').children) block.marker = block.textContent;
      });
      await pressAndSettle(view, 'Control+r');
      assert.equal(await view.page.innerHTML('#markdown-content'), second, name);
      const marks = await view.page.evaluate(() =>
        [...document.getElementById('markdown-content').children].filter((b) => b.marker).map((b) => b.marker));
      assert.deepEqual(marks, kept, name);
      assert.deepEqual(view.errors, [], name);
      await view.close();
    }
  });

  test('a rendering with a script keeps it inert, as it would be under innerHTML', async () => {
    const view = await fileViewer({
      render_file_to_html: [{ result: '<p>A</p><p>B</p>' },
        { result: '<p>A</p><script>window.ran = true</script><p>B</p>' }],
    });
    await view.idle();
    await pressAndSettle(view, 'Control+r');
    // An inline script would have run as it went in.
    assert.equal(await view.page.evaluate(() => document.querySelectorAll('#markdown-content script').length), 1);
    assert.equal(await view.page.evaluate(() => window.ran), undefined);
    await view.close();
  });

  test('the answer that arrives last decides the content', async () => {
    const view = await fileViewer({
      render_file_to_html: [{ result: '<p>first</p>' }, { result: '<p>slow</p>', delay: 300 }, { result: '<p>fast</p>' }],
    });
    await view.idle();
    await view.page.evaluate(() => { window.refreshFile(); window.refreshFile(); });
    await view.idle();
    assert.equal(await view.page.textContent('#markdown-content'), 'slow');
    await view.close();
  });

  test('an unexpected failure while opening is an alert', async () => {
    const view = await fileViewer({ get_file_path_from_window_label: { result: 42 } });
    await view.idle();
    const [alert] = await view.alerts();
    assert.match(alert, /^Failed to open file: .*toLowerCase/);
    assert.ok(consoleTexts(view, 'error').some((t) => t.startsWith('[DEBUG] Failed to open file:')));
    await view.close();
  });

  test('failures of the title, the visibility and the watch are logged and the opening goes on', async () => {
    const view = await fileViewer({
      'window.set_title': { error: 'Command window.set_title not allowed by ACL' },
      'window.is_visible': { error: 'no window' },
      start_file_watcher: { error: 'Failed to watch file: denied (os error 13)' },
    });
    await view.idle();
    assert.ok(consoleTexts(view, 'warning').includes('Failed to set window title: Command window.set_title not allowed by ACL'));
    assert.ok(consoleTexts(view, 'error').includes('Failed to show window: no window'));
    assert.ok(consoleTexts(view, 'error').includes('Failed to start file watcher: Failed to watch file: denied (os error 13)'));
    assert.deepEqual(await view.alerts(), []);
    assert.equal(await view.page.textContent('#markdown-content h1'), 'Guide');
    await view.close();
  });

  // A long new document goes in top first: the first frame after the rendering has its top, and
  // the rest follows until the content is node for node what the fragment makes in one piece.
  test('a long new document: its top in the first frame, then the whole of it', async () => {
    const count = (n, line) => Array.from({ length: n }, (_, i) => line(i + 1)).join('');
    const rows = [
      ['Markdown', '/d/long.md', count(8000, (i) => `<p>Paragraph ${i} of the long document.</p>\n`)],
      ['highlighted JSON', '/d/long.json', '<div class="highlight"><pre><code class="language-json">' +
        count(5000, (i) => `<span class="k">"a somewhat longer key, number ${i}, of the document"</span>: <span class="n">${i}</span>,\n`) + '</code></pre></div>'],
      ['plain text', '/d/long.txt', '<div class="markdown-body"><pre class="plain-text">' +
        count(20000, (i) => `line ${i} of the log &amp; more\n`) + '</pre></div>'],
      // Raw HTML in Markdown, wherever the start of the fragment that is parsed alone may end
      // (long attributes hold the text back, so that the end falls within the top): markup in a
      // table that the parser moves before it once it has read it, misnested bold and italics
      // that it mends, templates (whose content is not among their children), long comments,
      // and character references.
      ['markup moved out of a table', '/d/table.md', count(500, (i) =>
        `<table title="${'t'.repeat(100)}"><tr><td>cell ${i}</td></tr><span title="${'s'.repeat(3000)}">moved ${i}</span></table>\n`)],
      ['misnested markup', '/d/nested.md', count(500, (i) =>
        `<p title="${'t'.repeat(1000)}"><b title="${'b'.repeat(1000)}">bold ${i} <i title="${'i'.repeat(1000)}">both</b> italic</i> plain</p>\n`)],
      ['templates', '/d/templates.md', count(500, (i) =>
        `<template title="${'t'.repeat(100)}"><p>inert ${i} ${'x'.repeat(2000)}</p></template>\n<p>shown ${i}</p>\n`)],
      ['comments', '/d/comments.md', count(500, (i) => `<p>paragraph ${i}</p>\n<!-- ${'note '.repeat(600)} -->\n`)],
      ['character references', '/d/refs.md', count(500, (i) =>
        `<p title="${'t'.repeat(2000)}">${i} ${'&amp;&lt;&#x1F600;'.repeat(100)}</p>\n`)],
    ];
    for (const [name, path, html] of rows) {
      const view = await viewer({
        open_file_dialog: { result: path }, render_file_to_html: { result: html }, 'window.is_visible': { result: true },
      });
      await view.idle();
      await view.page.evaluate(() => {
        const content = document.getElementById('markdown-content');
        window.firstFrame = null;
        new MutationObserver(() => {
          if (window.firstFrame !== null) return;
          window.firstFrame = 'pending';
          requestAnimationFrame(() => { window.firstFrame = content.textContent.length; });
        }).observe(content, { childList: true, subtree: true, characterData: true });
      });
      await pressAndSettle(view, 'Control+o');
      // Markup that the parser mends reads back mended.
      await view.page.waitForFunction((fragment) => {
        const whole = document.createElement('div');
        whole.innerHTML = fragment;
        return document.getElementById('markdown-content').innerHTML === whole.innerHTML;
      }, html, { timeout: 20000 });
      const seen = await view.page.evaluate((fragment) => {
        const content = document.getElementById('markdown-content');
        const whole = document.createElement('div');
        whole.innerHTML = fragment;
        const nodes = (root) => {
          const list = [];
          const walker = document.createTreeWalker(root, NodeFilter.SHOW_ALL);
          for (let n = walker.nextNode(); n; n = walker.nextNode()) list.push(n);
          return list;
        };
        const ours = nodes(content);
        const theirs = nodes(whole);
        return {
          first: window.firstFrame,
          whole: content.textContent.length,
          same: ours.length === theirs.length && ours.every((n, i) => n.isEqualNode(theirs[i])),
        };
      }, html);
      assert.ok(typeof seen.first === 'number' && seen.first > 0 && seen.first < seen.whole / 4,
        `${name}: ${seen.first} of ${seen.whole} characters in the first frame`);
      assert.ok(seen.same, `${name}: the same nodes as the fragment in one piece`);
      assert.equal(await view.page.title(), 'Tarnwick');
      assert.deepEqual(view.errors, [], name);
      await view.close();
    }
  });

  test('another file opened while the rest of a long document is still out is shown alone', async () => {
    const long = Array.from({ length: 8000 }, (_, i) => `<p>Paragraph ${i + 1} of the long document.</p>`).join('\n');
    const view = await viewer({
      open_file_dialog: [{ result: '/d/long.md' }, { result: '/d/short.md' }],
      render_file_to_html: [{ result: long }, { result: '<h1>Short</h1>' }],
      'window.is_visible': { result: true },
    });
    await view.idle();
    // Frames are held back (their callbacks kept), so the rest stays out until they are let go.
    await holdFrames(view);
    await pressAndSettle(view, 'Control+o');
    assert.ok(!(await view.page.textContent('#markdown-content')).includes('Paragraph 8000'), 'the rest is still out');
    await pressAndSettle(view, 'Control+o');
    await view.page.evaluate(() => {
      window.requestAnimationFrame = window.realFrame;
      for (const callback of window.heldFrames) callback(performance.now());
      return new Promise((r) => setTimeout(() => requestAnimationFrame(() => setTimeout(r, 0)), 0));
    });
    assert.equal(await view.page.innerHTML('#markdown-content'), '<h1>Short</h1>');
    await view.close();
  });

  test('Find while the rest of a long document is still out searches the whole document', async () => {
    const html = Array.from({ length: 8000 }, (_, i) => `<p>Paragraph ${i + 1} of the long document.</p>`).join('\n');
    const view = await viewer({
      open_file_dialog: { result: '/d/long.md' }, render_file_to_html: { result: html }, 'window.is_visible': { result: true },
    });
    await view.idle();
    // Frames stop, so the rest stays out until something needs it.
    await view.page.evaluate(() => { window.requestAnimationFrame = () => 0; });
    await pressAndSettle(view, 'Control+o');
    assert.ok(!(await view.page.textContent('#markdown-content')).includes('Paragraph 8000'), 'the rest is still out');
    await view.page.keyboard.press('Control+f');
    await view.page.fill('#find-input', 'Paragraph 7999 ');
    await view.page.keyboard.press('Enter');
    assert.equal(await view.page.textContent('#find-count'), '1/1');
    assert.equal(await view.page.evaluate(() => document.getElementById('markdown-content').innerHTML), html);
    await view.close();
  });
});

describe('change badge', () => {
  test('shown by every change, kept by Open, hidden only by a completed refresh', async () => {
    const view = await fileViewer({
      open_file_dialog: { result: '/d/other.md' },
      render_file_to_html: { result: '<p>x</p>', delay: 100 },
    });
    await view.idle();
    assert.equal(await view.page.isVisible('#refresh-indicator'), false);
    await view.emit('file-changed', null);
    assert.equal(await view.page.isVisible('#refresh-indicator'), true);
    assert.equal(await view.page.textContent('#refresh-indicator'), '!');

    await clickAndSettle(view, '#open-btn');
    assert.equal(await view.page.isVisible('#refresh-indicator'), true, 'Open keeps the badge');

    // The host's refreshFile() after an editor's save; the badge stays until the rendering is in.
    await view.page.evaluate(() => { window.refreshFile(); });
    assert.equal(await view.page.isVisible('#refresh-indicator'), true);
    await view.idle();
    assert.equal(await view.page.isVisible('#refresh-indicator'), false);
    assert.equal(named(await view.calls(), 'render_file_to_html').at(-1).args.path, '/d/other.md');

    // The watch reports the same save afterwards.
    await view.emit('file-changed', null);
    assert.equal(await view.page.isVisible('#refresh-indicator'), true);
    await view.close();
  });
});

describe('themes', () => {
  const storedPrefs = (theme) => ({ result: { theme, window_width: 1000, window_height: 700, font_size: 14 } });

  test('the stored theme at start-up: applied, saved again and broadcast', async (t) => {
    const cases = [
      { name: 'stored "dark"', prefs: storedPrefs('dark'), theme: 'dark', active: 'dark', bg: '#0d1117' },
      { name: 'an unknown stored name', prefs: storedPrefs('solarized'), theme: 'solarized', active: null, bg: '#ffffff' },
      { name: 'failing get_preferences', prefs: { error: 'Failed to load preferences: store gone' },
        theme: 'system', active: 'system', bg: '#ffffff', log: 'Failed to load preferences: Failed to load preferences: store gone' },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const view = await fileViewer({
          get_preferences: c.prefs,
          get_syntax_css: (args) => ({ result: `.sheet-for-${args.theme} {}` }),
        });
        await view.idle();
        const calls = await view.calls();
        assert.equal(await view.page.getAttribute('html', 'data-theme'), c.theme);
        assert.deepEqual(named(calls, 'broadcast_theme_change').map((x) => x.args), [{ theme: c.theme }]);
        assert.equal(named(calls, 'render_file_to_html')[0].args.theme, c.theme);
        assert.deepEqual(await syntaxSheets(view), [`.sheet-for-${c.theme}`]);
        const active = await view.page.$$eval('.theme-option.active', (els) => els.map((e) => e.dataset.theme));
        assert.deepEqual(active, c.active ? [c.active] : []);
        const bg = await view.page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--bg-color').trim());
        assert.equal(bg, c.bg);
        if (c.log) {
          assert.ok(consoleTexts(view, 'error').includes(c.log));
          assert.ok(consoleTexts(view, 'error').some((x) => x.startsWith('Failed to save preference:')));
          assert.equal(named(calls, 'save_preferences').length, 0);
        } else {
          assert.deepEqual(named(calls, 'save_preferences').map((x) => x.args.preferences),
            [{ ...c.prefs.result, theme: c.theme }]);
        }
        await view.close();
      });
    }
  });

  test('choosing from the menu applies, stores and broadcasts, and closes the menu', async () => {
    const view = await fileViewer({
      get_syntax_css: (args) => ({ result: `.${args.theme} {}` }),
      broadcast_theme_change: (args) => ({ result: null, events: [{ event: 'theme-changed', payload: args.theme }] }),
    });
    await view.idle();
    const before = (await view.calls()).length;
    const content = await view.page.evaluateHandle(() => document.getElementById('markdown-content'));
    await view.page.evaluate(() => { document.querySelector('#markdown-content h1').marker = 1; });
    await clickAndSettle(view, '#theme-btn');
    assert.equal(await view.page.isVisible('#theme-menu'), true);
    await clickAndSettle(view, '.theme-option[data-theme="drac"]');
    assert.equal(await view.page.isVisible('#theme-menu'), false);
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'drac');
    const calls = (await view.calls()).slice(before);
    assert.deepEqual(named(calls, 'save_preferences').map((c) => c.args.preferences.theme), ['drac']);
    assert.deepEqual(named(calls, 'broadcast_theme_change').map((c) => c.args.theme), ['drac']);
    // Its own broadcast comes back and is applied once more, without saving or sending.
    assert.deepEqual(named(calls, 'get_syntax_css').map((c) => c.args.theme), ['drac', 'drac']);
    assert.ok(!calls.some((c) => c.cmd === 'render_file_to_html'), 'no rendering for a theme');
    assert.equal(await view.page.evaluate((el) => el === document.getElementById('markdown-content')
      && el.querySelector('h1').marker === 1, content), true, 'the content element and its nodes stay');
    assert.deepEqual(await syntaxSheets(view), ['.drac']);
    await view.close();
  });

  test('"theme-changed" from another window: applied without saving or sending', async () => {
    const view = await fileViewer({ get_syntax_css: (args) => ({ result: `.${args.theme} {}` }) });
    await view.idle();
    const before = (await view.calls()).length;
    await view.emit('theme-changed', 'dark');
    await view.idle();
    const calls = (await view.calls()).slice(before);
    assert.deepEqual(calls.map((c) => c.cmd), ['get_syntax_css']);
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'dark');
    assert.deepEqual(await syntaxSheets(view), ['.dark']);
    assert.deepEqual(await view.page.$$eval('.theme-option.active', (els) => els.map((e) => e.dataset.theme)), ['dark']);
    // A later rendering uses the received theme.
    await pressAndSettle(view, 'Control+r');
    assert.equal(named(await view.calls(), 'render_file_to_html').at(-1).args.theme, 'dark');
    await view.close();
  });

  // Each of the two restyles the whole document, so they go into one frame: no frame has the new
  // colours with the old highlight sheet, whether the theme is chosen here or comes from another
  // window.
  test('the colours and the highlight sheet change in the same frame', async () => {
    const view = await fileViewer({
      get_syntax_css: (args) => ({ result: `.${args.theme} {}`, delay: args.theme === 'system' ? 0 : 150 }),
    });
    await view.idle();
    await view.page.evaluate(() => {
      window.frames_seen = [];
      const record = () => {
        const sheet = document.adoptedStyleSheets.at(-1);
        window.frames_seen.push([document.documentElement.getAttribute('data-theme'), sheet ? sheet.cssRules[0].selectorText : null]);
        window.recording = requestAnimationFrame(record);
      };
      record();
    });
    await clickAndSettle(view, '#theme-btn');
    await clickAndSettle(view, '.theme-option[data-theme="drac"]');
    await view.emit('theme-changed', 'dark');
    await view.idle();
    const seen = await view.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => {
      cancelAnimationFrame(window.recording);
      r(window.frames_seen);
    }))));
    const mixed = seen.filter(([theme, sheet]) => sheet !== `.${theme}`);
    assert.deepEqual(mixed, [], `frames with one theme's colours and another's sheet: ${JSON.stringify(mixed.slice(0, 3))}`);
    assert.deepEqual([...new Set(seen.map(([theme]) => theme))], ['system', 'drac', 'dark']);
    await view.close();
  });

  // Under "system" the page's colours follow the desktop's preference at once; the highlight
  // sheet for the new scheme must go in right then, not after a round trip to the host, which
  // would leave the code in the other scheme's colours meanwhile.
  test('"system": a change of the preference puts the matching sheet in at once', async () => {
    const view = await fileViewer({
      get_syntax_css: (args) => ({ result: `.${args.theme} {}`, delay: 150 }),
    }, { colorScheme: 'dark' });
    await view.idle();
    assert.deepEqual(await syntaxSheets(view), ['.dark']);
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'system');
    const before = (await view.calls()).length;
    // A listener of the test's own, called after the page's: the sheet in force when the
    // change is reported.
    await view.page.evaluate(() => {
      window.changes = [];
      window.scheme = matchMedia('(prefers-color-scheme: dark)');
      window.scheme.addEventListener('change', () => window.changes.push(
        [window.scheme.matches ? 'dark' : 'system', document.adoptedStyleSheets.at(-1).cssRules[0].selectorText]));
    });
    for (const [i, scheme] of ['light', 'dark', 'light'].entries()) {
      await view.page.emulateMedia({ colorScheme: scheme });
      await view.until((n) => window.changes.length === n, i + 1);
    }
    assert.deepEqual(await view.page.evaluate(() => window.changes),
      [['system', '.system'], ['dark', '.dark'], ['system', '.system']]);
    await view.idle();
    assert.deepEqual(await syntaxSheets(view), ['.system']);
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'system');
    // No rendering, saving or broadcast for a change of the preference.
    assert.deepEqual((await view.calls()).slice(before), []);
    await view.close();
  });

  test('two quick choices store the later one', async () => {
    const view = await fileViewer({
      get_preferences: () => ({ result: window.storedPrefs || { theme: 'system', window_width: 900, window_height: 800 } }),
      save_preferences: (args) => { window.storedPrefs = args.preferences; return { result: null, delay: 80 }; },
    });
    await view.idle();
    await view.page.evaluate(() => {
      document.querySelector('.theme-option[data-theme="dark"]').click();
      document.querySelector('.theme-option[data-theme="drac"]').click();
    });
    await view.idle();
    assert.deepEqual(await view.page.evaluate(() => window.storedPrefs),
      { theme: 'drac', window_width: 900, window_height: 800 });
    await view.close();
  });

  test('a late stylesheet of an earlier theme does not replace the current one', async () => {
    const view = await fileViewer({
      get_syntax_css: (args) => ({ result: `.${args.theme} {}`, delay: args.theme === 'dark' ? 200 : 0 }),
    });
    await view.idle();
    await view.emit('theme-changed', 'dark');
    await view.emit('theme-changed', 'light');
    await view.idle();
    assert.deepEqual(await syntaxSheets(view), ['.light']);
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'light');
    await view.close();
  });

  test('failures of the stylesheet, the save and the broadcast are logged; the theme still applies', async () => {
    const view = await fileViewer({
      get_syntax_css: [{ result: '.first {}' }, { error: 'Failed to generate syntax CSS' }],
      save_preferences: { error: 'Failed to save preferences: disk full' },
      broadcast_theme_change: { error: 'emit failed' },
    });
    await view.idle();
    await clickAndSettle(view, '#theme-btn');
    await clickAndSettle(view, '.theme-option[data-theme="dark"]');
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'dark');
    assert.deepEqual(await syntaxSheets(view), ['.first']);
    const errors = consoleTexts(view, 'error');
    for (const text of ['Failed to load syntax CSS: Failed to generate syntax CSS',
      'Failed to save preference: Failed to save preferences: disk full',
      'Failed to broadcast theme change: emit failed']) {
      assert.ok(errors.includes(text), text);
    }
    await view.close();
  });

  test('the menu closes on a click outside it and stays open for clicks inside it', async () => {
    const view = await fileViewer();
    await view.idle();
    await pressAndSettle(view, 'Control+t');
    assert.equal(await view.page.isVisible('#theme-menu'), true);
    await view.page.click('#theme-menu', { position: { x: 2, y: 2 } });
    assert.equal(await view.page.isVisible('#theme-menu'), true);
    await view.page.click('#theme-btn svg');
    assert.equal(await view.page.isVisible('#theme-menu'), false, 'the button toggles it');
    await view.page.click('#theme-btn');
    await view.page.click('#markdown-content h1');
    assert.equal(await view.page.isVisible('#theme-menu'), false);
    await view.close();
  });
});

describe('Edit', () => {
  test('the checks in order, their alerts, and the button state', async () => {
    const view = await viewer({
      get_file_path_from_window_label: { result: '/d/a.md' },
      render_file_to_html: { result: '<p>x</p>' },
    });
    await view.idle();
    const rows = [
      { path: '/d/README', writable: { result: true }, alert: 'This file type is view-only and cannot be edited.', disabled: true },
      { path: '/d/ro.md', writable: { result: false }, alert: 'This file is write-protected and cannot be edited.', disabled: true },
      { path: '/d/gone.yaml', writable: { error: 'Failed to stat file: gone' }, alert: 'Unable to verify edit permission for this file.', disabled: true },
      { path: '/d/ok.JSON', writable: { result: true }, editor: { error: 'Failed to create editor window: no display' },
        alert: 'Failed to open editor: Failed to create editor window: no display', disabled: false },
      { path: '/d/ok.markdown', writable: { result: true }, editor: { result: null }, alert: null, disabled: false },
    ];
    for (const row of rows) {
      await view.answer('open_file_dialog', { result: row.path });
      await view.answer('is_writable', row.writable);
      await view.answer('open_editor_window', row.editor || { error: 'must not be called' });
      await clickAndSettle(view, '#open-btn');
      assert.equal(await view.page.getAttribute('#edit-btn', 'disabled'), row.disabled ? 'true' : null, row.path);
      const before = await view.calls();
      // Ctrl+E reaches every check whatever the button's state.
      await pressAndSettle(view, 'Control+e');
      const calls = (await view.calls()).slice(before.length);
      const alerts = named(calls, 'dialog.message').map((c) => c.args.message);
      assert.deepEqual(alerts, row.alert ? [row.alert] : [], row.path);
      const editors = named(calls, 'open_editor_window').map((c) => c.args);
      assert.deepEqual(editors, row.editor ? [{ filePath: row.path, previewWindow: LABEL }] : [], row.path);
    }
    assert.ok(consoleTexts(view, 'error').includes('Failed to open editor: Failed to create editor window: no display'));
    // Every Edit that passes opens a further editor.
    await clickAndSettle(view, '#edit-btn');
    assert.equal(named(await view.calls(), 'open_editor_window').length, 3);
    await view.close();
  });

  test('a disabled Edit button ignores clicks', async () => {
    const view = await fileViewer({ is_writable: { result: false } });
    await view.idle();
    assert.equal(await view.page.getAttribute('#edit-btn', 'disabled'), 'true');
    await view.page.click('#edit-btn', { force: true });
    await view.idle();
    assert.deepEqual(await view.alerts(), []);
    await view.close();
  });
});


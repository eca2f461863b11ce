// The viewer page in Chromium against the scripted host.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const LABEL = 'markdown-file-L2RvY3MvYS5tZA';
const FILE = '/docs/notes/Guide.md';

function viewer(answers = {}, options = {}) {
  return openPage(browser, 'index.html', { label: LABEL, ...options, answers });
}

function fileViewer(extra = {}, options = {}) {
  return viewer({
    get_file_path_from_window_label: { result: FILE },
    render_file_to_html: { result: '<h1>Guide</h1><p>Body text</p>' },
    'window.is_visible': { result: false },
    ...extra,
  }, options);
}

// Asserts that the named steps occur in this relative order (first occurrence of each).
function assertOrder(seq, steps) {
  let at = -1;
  for (const step of steps) {
    const found = seq.indexOf(step, at + 1);
    assert.ok(found > at, `"${step}" after "${seq[at] ?? 'start'}" in:\n  ${seq.join('\n  ')}`);
    at = found;
  }
}

const steps = (calls) => calls.map((c) => (c.cmd === 'event.listen' ? `listen ${c.args.event}` : c.cmd));
const named = (calls, cmd) => calls.filter((c) => c.cmd === cmd);
const consoleTexts = (view, type) => view.console.filter((m) => !type || m.type === type).map((m) => m.text);

// The opener's scope: absolute addresses of four schemes, everything else refused.
const OPENER_SCOPE = (args) => (/^(mailto:|tel:|http:\/\/|https:\/\/)/.test(args.url)
  ? { result: null }
  : { error: 'Not allowed to open url ' + args.url });

// Waits for the page's pending calls, then clicks and waits again.
async function clickAndSettle(view, selector, options) {
  await view.page.click(selector, options);
  await view.idle();
}

async function pressAndSettle(view, keys) {
  await view.page.keyboard.press(keys);
  await view.idle();
}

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
      wrapper.innerHTML += '<div style="height: 5000px"></div>';
      wrapper.scrollTop = 800;
    });
    await view.page.waitForTimeout(100);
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
        return { result: `<p>${args.path}</p><div style="height: 6000px"></div>` };
      },
    });
    await view.idle();
    for (const row of KINDS) {
      const before = (await view.calls()).length;
      await clickAndSettle(view, '#open-btn');
      await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 600; });
      await view.page.waitForFunction((n) => window.__HARNESS__.calls().slice(n)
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
      await view.page.waitForTimeout(50);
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
    assert.equal(await pre.getAttribute('style'), 'color: var(--danger, #c00); white-space: pre-wrap;');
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
    await view.answer('render_file_to_html', { result: '<h1>Guide</h1><p>Changed</p>' });
    await pressAndSettle(view, 'Control+r');
    assert.equal(await view.page.evaluate(() => document.querySelector('#markdown-content p').marker), undefined);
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
          get_syntax_css: (args) => ({ result: `/* sheet for ${args.theme} */` }),
        });
        await view.idle();
        const calls = await view.calls();
        assert.equal(await view.page.getAttribute('html', 'data-theme'), c.theme);
        assert.deepEqual(named(calls, 'broadcast_theme_change').map((x) => x.args), [{ theme: c.theme }]);
        assert.equal(named(calls, 'render_file_to_html')[0].args.theme, c.theme);
        assert.equal(await view.page.textContent('#syntax-css'), `/* sheet for ${c.theme} */`);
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
      get_syntax_css: (args) => ({ result: `/* ${args.theme} */` }),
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
    assert.equal(await view.page.locator('#syntax-css').count(), 1);
    assert.equal(await view.page.evaluate(() => document.head.lastElementChild.id), 'syntax-css');
    assert.equal(await view.page.textContent('#syntax-css'), '/* drac */');
    await view.close();
  });

  test('"theme-changed" from another window: applied without saving or sending', async () => {
    const view = await fileViewer({ get_syntax_css: (args) => ({ result: `/* ${args.theme} */` }) });
    await view.idle();
    const before = (await view.calls()).length;
    await view.emit('theme-changed', 'dark');
    await view.idle();
    const calls = (await view.calls()).slice(before);
    assert.deepEqual(calls.map((c) => c.cmd), ['get_syntax_css']);
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await view.page.textContent('#syntax-css'), '/* dark */');
    assert.deepEqual(await view.page.$$eval('.theme-option.active', (els) => els.map((e) => e.dataset.theme)), ['dark']);
    // A later rendering uses the received theme.
    await pressAndSettle(view, 'Control+r');
    assert.equal(named(await view.calls(), 'render_file_to_html').at(-1).args.theme, 'dark');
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
      get_syntax_css: (args) => ({ result: `/* ${args.theme} */`, delay: args.theme === 'dark' ? 200 : 0 }),
    });
    await view.idle();
    await view.emit('theme-changed', 'dark');
    await view.emit('theme-changed', 'light');
    await view.idle();
    assert.equal(await view.page.textContent('#syntax-css'), '/* light */');
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'light');
    await view.close();
  });

  test('failures of the stylesheet, the save and the broadcast are logged; the theme still applies', async () => {
    const view = await fileViewer({
      get_syntax_css: [{ result: '/* first */' }, { error: 'Failed to generate syntax CSS' }],
      save_preferences: { error: 'Failed to save preferences: disk full' },
      broadcast_theme_change: { error: 'emit failed' },
    });
    await view.idle();
    await clickAndSettle(view, '#theme-btn');
    await clickAndSettle(view, '.theme-option[data-theme="dark"]');
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await view.page.textContent('#syntax-css'), '/* first */');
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
    await view.page.keyboard.type('abc');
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
    '<p id="odd">İİ abc</p><div style="height: 3000px"></div><p id="far">far aa</p>';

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
    await view.page.waitForFunction(() => document.querySelector('.content-wrapper').scrollTop > 1000);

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
        await view.page.waitForFunction(() => window.__HARNESS__.calls().some((c) => c.cmd === 'broadcast_scroll_sync'));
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
      await view.page.waitForTimeout(60);
      const { scrollTop } = await metrics(view);
      assert.ok(Math.abs(scrollTop - row.top) <= 1, `${row.name}: ${scrollTop} against ${row.top}`);
    }
    await view.idle();
    assert.deepEqual(await broadcasts(view), [], 'programmatic scrolls are not broadcast');

    await view.emit('scroll-link-changed', false);
    await view.emit('scroll-sync', { ...other, line: 10 });
    await view.page.waitForTimeout(60);
    assert.ok(Math.abs((await metrics(view)).scrollTop - m.range / 2) <= 1, 'ignored while linking is off');
    await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 100; });
    await view.page.waitForTimeout(100);
    await view.idle();
    assert.deepEqual(await broadcasts(view), [], 'and nothing is sent');

    await view.emit('scroll-link-changed', true);
    await view.emit('scroll-sync', { ...other, line: 10 });
    await view.page.waitForTimeout(60);
    assert.ok(Math.abs((await metrics(view)).scrollTop - (m.preTop + 9 * m.lineHeight)) <= 1);
    await view.close();
  });

  test('text and YAML viewers follow lines; an editor\'s fraction for them is followed too', async () => {
    for (const kind of ['txt', 'yaml']) {
      const view = await scrollView(kind);
      const m = await metrics(view);
      await view.emit('scroll-sync', { source: 'markdown-file-other', file_path: PATHS[kind], kind, line: 30, percent: null });
      await view.page.waitForTimeout(60);
      assert.ok(Math.abs((await metrics(view)).scrollTop - (m.preTop + 29 * m.lineHeight)) <= 1, kind);
      await view.emit('scroll-sync', { source: 'editor-x', file_path: PATHS[kind], kind, line: null, percent: 0.75 });
      await view.page.waitForTimeout(60);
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
    await view.page.waitForFunction(() => window.__HARNESS__.calls().some((c) => c.cmd === 'broadcast_scroll_sync'));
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
      await view.page.waitForTimeout(50);
      await view.answer('render_file_to_html', { result: RENDERINGS.markdown + '<div style="height: 4000px"></div>' });
      await pressAndSettle(view, 'Control+r');
      const after = await metrics(view);
      assert.ok(after.range > m.range + 3000);
      assert.ok(Math.abs(after.scrollTop - after.range / 2) <= 2, `${after.scrollTop} of ${after.range}`);
      await view.close();
    });
  });

  test('a failed broadcast is a warning', async () => {
    const view = await scrollView('markdown', { broadcast_scroll_sync: { error: 'emit failed' } });
    await view.page.evaluate(() => { document.querySelector('.content-wrapper').scrollTop = 500; });
    await view.page.waitForFunction(() => window.__HARNESS__.calls().some((c) => c.cmd === 'broadcast_scroll_sync'));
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

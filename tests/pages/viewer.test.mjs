// The viewer page in Chromium against the scripted host.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openPage } from './harness.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser?.close(); });

const FILE = '/docs/notes/Guide.md';

function fileViewer(extra = {}, options = {}) {
  return openPage(browser, 'index.html', {
    ...options,
    answers: {
      get_file_path_from_window_label: { result: FILE },
      render_file_to_html: { result: '<h1>Guide</h1><p>Body text</p>' },
      'window.is_visible': { result: false },
      ...extra,
    },
  });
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
    assert.deepEqual(calls.find((c) => c.cmd === 'render_file_to_html').args, { path: FILE, theme: 'dark' });
    assert.equal(await view.page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(calls.find((c) => c.cmd === 'window.set_title').args.title, 'Tarnwick - Guide.md');
    assert.deepEqual(calls.find((c) => c.cmd === 'start_file_watcher').args,
      { filePath: FILE, windowLabel: 'markdown-file-L2RvY3MvYS5tZA' });
    assert.deepEqual(calls.find((c) => c.cmd === 'save_preferences').args.preferences,
      { theme: 'dark', window_width: 900, window_height: 800 });
    assert.equal(await view.page.innerHTML('#markdown-content'), '<h1>Guide</h1><p>Body text</p>');
    assert.deepEqual(view.errors, []);
    await view.close();
  });
});

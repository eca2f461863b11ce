// Review tool, not a test: writes PNGs of the viewer in each theme for a person to look at.
//   node tests/pages/screenshots.mjs OUT_DIR RENDERED.html [CSS_DIR]
// RENDERED.html is a rendered fragment as the host answers it; CSS_DIR holds css-THEME.css, the
// highlight stylesheets by theme (optional).
import { readFileSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { launchBrowser, openPage } from './harness.mjs';

const [out, fragment, cssDir] = process.argv.slice(2);
if (!out || !fragment) {
  console.error('usage: node tests/pages/screenshots.mjs OUT_DIR RENDERED.html [CSS_DIR]');
  process.exit(2);
}
mkdirSync(out, { recursive: true });
const html = readFileSync(fragment, 'utf8');
const sheets = {};
for (const theme of ['light', 'dark', 'drac', 'system']) {
  const file = cssDir ? join(cssDir, `css-${theme}.css`) : '';
  sheets[theme] = file && existsSync(file) ? readFileSync(file, 'utf8') : '';
}

const browser = await launchBrowser();
const shots = [
  ['light', 'light'], ['dark', 'light'], ['drac', 'light'], ['system', 'dark'], ['system', 'light'],
];
for (const [theme, colorScheme] of shots) {
  const view = await openPage(browser, 'index.html', {
    colorScheme,
    viewport: { width: 1000, height: 1400 },
    answers: {
      get_preferences: { result: { theme, window_width: 1000, window_height: 800 } },
      get_syntax_css: (args, n, all = SHEETS) => ({ result: all[args.theme] || '' }),
      get_file_path_from_window_label: { result: '/docs/sample.md' },
      render_file_to_html: { result: html },
    },
    globals: { SHEETS: sheets },
  });
  await view.idle();
  await view.emit('file-changed', null);
  await view.page.click('#theme-btn');
  await view.page.hover('.theme-option[data-theme="dark"]');
  await view.page.waitForTimeout(300);
  await view.page.screenshot({ path: join(out, `viewer-${theme}-${colorScheme}.png`) });
  await view.close();
}
const narrow = await openPage(browser, 'index.html', { viewport: { width: 600, height: 500 } });
await narrow.idle();
await narrow.page.keyboard.press('Control+f');
await narrow.page.screenshot({ path: join(out, 'viewer-welcome-narrow.png') });
await narrow.close();
await browser.close();

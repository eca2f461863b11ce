// The editor's stylesheet in Chromium: theme colours by attribute and colour scheme, the type
// that linked scrolling counts on, and the find overlay.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { editor, ready } from './editor-fixture.mjs';

// Computed colours of the text area, the toolbar and the hovered-button variable.
function looks(view) {
  return view.page.evaluate(() => {
    const area = getComputedStyle(document.getElementById('editor-textarea'));
    const bar = getComputedStyle(document.querySelector('.editor-toolbar'));
    return {
      background: area.backgroundColor,
      text: area.color,
      toolbar: bar.backgroundColor,
      border: bar.borderBottomColor,
      hover: getComputedStyle(document.documentElement).getPropertyValue('--button-hover-bg').trim(),
    };
  });
}

const LIGHT = { background: 'rgb(255, 255, 255)', text: 'rgb(36, 41, 46)', toolbar: 'rgb(246, 248, 250)', border: 'rgb(225, 228, 232)', hover: '#e1e4e8' };
const DARK = { background: 'rgb(13, 17, 23)', text: 'rgb(201, 209, 217)', toolbar: 'rgb(22, 27, 34)', border: 'rgb(48, 54, 61)', hover: '#30363d' };
const DRAC = { background: 'rgb(40, 42, 54)', text: 'rgb(248, 248, 242)', toolbar: 'rgb(33, 34, 44)', border: 'rgb(68, 71, 90)', hover: '#44475a' };

describe('themes', () => {
  for (const [theme, scheme, expected] of [
    [null, 'dark', LIGHT],
    ['light', 'dark', LIGHT],
    ['sepia', 'light', LIGHT],
    ['dark', 'light', DARK],
    ['drac', 'light', DRAC],
    ['system', 'dark', DARK],
    ['system', 'light', LIGHT],
  ]) {
    test(`data-theme ${theme} under a ${scheme} system preference`, async () => {
      const view = await ready(await editor({
        answers: { get_preferences: theme === null ? { error: 'no store' } : { result: { theme } } },
      }));
      await view.page.emulateMedia({ colorScheme: scheme });
      assert.deepEqual(await looks(view), expected);
      await view.close();
    });
  }
});

test('the text area has 14 px monospace type on 21 px lines, no border and no resize handle', async () => {
  const view = await ready(await editor());
  const area = await view.page.evaluate(() => {
    const s = getComputedStyle(document.getElementById('editor-textarea'));
    const p = getComputedStyle(document.getElementById('editor-textarea'), '::placeholder');
    return { size: s.fontSize, line: s.lineHeight, family: s.fontFamily, resize: s.resize, border: s.borderTopStyle,
      padding: s.paddingTop, placeholder: p.opacity };
  });
  assert.deepEqual(area, { size: '14px', line: '21px', family: 'SFMono-Regular, Consolas, "Liberation Mono", Menlo, monospace',
    resize: 'none', border: 'none', padding: '16px', placeholder: '0.5' });
  await view.close();
});

test('the find overlay covers the toolbar buttons with its 200 px input', async () => {
  const view = await ready(await editor({ viewport: { width: 800, height: 600 } }));
  await view.page.keyboard.press('Control+f');
  const box = await view.page.evaluate(() => {
    const input = document.getElementById('find-input').getBoundingClientRect();
    const overlay = document.querySelector('.find-overlay').getBoundingClientRect();
    const close = document.getElementById('close-btn').getBoundingClientRect();
    const top = document.elementFromPoint(close.x + close.width / 2, close.y + close.height / 2);
    return { input: input.width, right: Math.round(800 - overlay.right), top: Math.round(overlay.top), covered: !!top.closest('.find-overlay') };
  });
  assert.deepEqual(box, { input: 200, right: 12, top: 8, covered: true });
  await view.close();
});

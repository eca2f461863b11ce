// Large files in the real tarnwick program under Xvfb: the end of a long log whose lines are
// wider than the window is painted on the X display itself (the web view's own snapshot would
// draw it afresh, whatever the screen shows), and Find brings a match near the top of such a file
// into view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { home, startDriver, stopDriver, until, withProgram } from './editor-driver.mjs';
import { grabScreen, grabUntil, inkedRowShare, savePng } from './screen.mjs';
import { geometry, windowNamed } from './xwindows.mjs';

const outDir = process.env.TARNWICK_E2E_OUT || home;

before(async () => { await startDriver(); }, { timeout: 60000 });
after(() => stopDriver(), { timeout: 60000 });

// About 540 KB in 6,000 lines, every fifth one far wider than the window: some 110,000 px tall.
function wideLog() {
  const lines = [];
  for (let i = 1; i <= 6000; ++i) {
    let line = `2026-01-${String((i % 28) + 1).padStart(2, '0')} 12:00:00 status half-configured libfoo${i}:amd64 1.${i}.0`;
    if (i % 5 === 0) line += ` ${'wide '.repeat(40)}`;
    lines.push(line);
  }
  return `${lines.join('\n')}\nthe last line of the log\n`;
}

// About 1 MB of Markdown: some 11,000 short releases with a fence now and then.
function changelog() {
  const fence = '```js\nexport function add(a, b) {\n  return a + b;\n}\n```\n\n';
  const parts = [];
  for (let i = 0, size = 0; size < 1024 * 1024; ++i) {
    const part = `## Release ${i}\n\n- Fixed *the* bug in \`parser\` ([#${i}](https://example.com/${i}))\n- Added **more** tests\n\n` +
      (i % 25 === 0 ? fence : '');
    parts.push(part);
    size += part.length;
  }
  return `${parts.join('')}The last line of the changelog.\n`;
}

// The window's content area in the upper or the lower half, as the X display shows it: its place
// on the screen from the X window of the viewer titled `title`.
async function contentHalf(title, half) {
  const { X, Y, WIDTH, HEIGHT } = await geometry(await windowNamed(title));
  const screen = grabScreen();
  const y = Y + (half === 'lower' ? Math.floor(HEIGHT / 2) : 60);
  return {
    x: X, y,
    width: Math.min(WIDTH, screen.width - X) - 40,
    height: Math.min(Math.floor(HEIGHT / 2), screen.height - y) - 60,
  };
}

// Dark pixels: text in the light theme.
const dark = ([r, g, b]) => r + g + b < 300;

// Waits until the X display shows text in that half of the window, and answers the share of its
// pixel rows that hold text (text lines ink about half of them, a blank area none) from the
// last grab, which is saved as `file` to look at.
async function textOnScreen(title, file, half = 'lower') {
  const area = await contentHalf(title, half);
  const { screen, value } = await grabUntil((grab) => {
    const share = inkedRowShare(grab, area, dark);
    return share > PAINTED && share;
  }, 30000);
  savePng(screen, file);
  return value || inkedRowShare(screen, area, dark);
}

// The share of inked rows above which an area counts as painted with text.
const PAINTED = 0.15;

test('a long wide log: its end is painted on the screen, and Find brings a match into view', { timeout: 180000 }, async () => {
  const file = join(home, 'dpkg.txt');
  writeFileSync(file, wideLog());
  await withProgram(file, async (run) => {
    await until('the log to render', () => run.sync(
      "return document.getElementById('markdown-content').textContent.includes('the last line of the log');"), 60000);
    const sizes = await run.sync(`const c = document.querySelector('.content-wrapper');
      c.scrollTop = c.scrollHeight;
      return { height: c.scrollHeight, width: c.scrollWidth, view: c.clientWidth, top: c.scrollTop };`);
    assert.ok(sizes.height > 100000 && sizes.width > sizes.view, JSON.stringify(sizes));
    const share = await textOnScreen('^Tarnwick - dpkg.txt', join(outDir, 'large-log-end.png'));
    assert.ok(share > PAINTED, `the end of the log is blank on the screen (${(100 * share).toFixed(1)}% of the rows hold text)`);

    // From the end, a match on line 45.
    await run.sync("document.getElementById('find-btn').click(); return null;");
    await run.driven.type('#find-input', 'libfoo45:\uE007');
    const shown = await until('the match to come into view', () => run.sync(`
      const selection = getSelection();
      if (selection.rangeCount === 0 || selection.toString() !== 'libfoo45:') return false;
      const box = selection.getRangeAt(0).getBoundingClientRect();
      const view = document.querySelector('.content-wrapper').getBoundingClientRect();
      return box.top >= view.top && box.bottom <= view.bottom && box.left >= view.left && box.right <= view.right
        && { top: Math.round(box.top), viewTop: Math.round(view.top), viewBottom: Math.round(view.bottom) };`), 10000);
    assert.ok(shown);
  });
});

test('a long Markdown file: its top is painted while the rest is still out, then the whole document is in', { timeout: 180000 }, async () => {
  const file = join(home, 'CHANGELOG.md');
  writeFileSync(file, changelog());
  await withProgram(file, async (run) => {
    const inContent = "document.getElementById('markdown-content').textContent";
    await until('the top of the changelog', () => run.sync(
      `return !document.querySelector('#markdown-content .welcome-message') && ${inContent}.includes('Release 0');`), 60000, 5);
    const share = await textOnScreen('^Tarnwick - CHANGELOG.md', join(outDir, 'large-changelog-top.png'), 'upper');
    const shown = await run.sync(`return ${inContent}.length;`);
    assert.ok(share > PAINTED, `the top of the changelog is blank on the screen (${(100 * share).toFixed(1)}% of the rows hold text)`);
    assert.ok(!(await run.sync(`return ${inContent}.includes('The last line of the changelog.');`)),
      `the whole document was in before its top was painted (${shown} characters)`);

    await until('the whole changelog', () => run.sync(`return ${inContent}.includes('The last line of the changelog.');`), 60000);
    // Node for node what the rendering makes in one piece.
    const same = await run.driven.inPage(`(async () => {
      const html = await window.__TARNWICK__.invoke('render_file_to_html', { path: ${JSON.stringify(file)}, theme: document.documentElement.getAttribute('data-theme') || 'system' });
      const whole = document.createElement('template');
      whole.innerHTML = html;
      const content = document.getElementById('markdown-content');
      return { same: content.childNodes.length === whole.content.childNodes.length &&
        [...content.childNodes].every((node, i) => node.isEqualNode(whole.content.childNodes[i])), blocks: content.childNodes.length };
    })()`, 60000);
    assert.ok(same.ok && same.value.same && same.value.blocks > 20000, JSON.stringify(same));
  });
});

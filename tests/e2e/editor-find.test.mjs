// Find in the editor of the real tarnwick program, on the X display: with long lines that wrap,
// the match found while the find input keeps the focus is painted in the find colour, inside the
// text area, at the place where the text area itself shows it once it takes the focus (its own
// selection).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { home, startDriver, stopDriver, until, withProgram } from './editor-driver.mjs';
import { grabUntil, pixel, savePng } from './screen.mjs';
import { exactly, geometry, keys, typeText, windowNamed } from './xwindows.mjs';

const outDir = process.env.TARNWICK_E2E_OUT || home;

before(async () => { await startDriver(); }, { timeout: 60000 });
after(() => stopDriver(), { timeout: 60000 });

// Forty sections of a dozen wrapped lines each in the editor's 800 px.
const filler = 'lorem ipsum dolor sit amet '.repeat(22);
const SECTIONS = `${Array.from({ length: 40 }, (_, i) => `Section ${i + 1}. ${filler}${filler}`).join('\n')}\n`;

// The find colour over the light background: a strong yellow.
const findColour = ([r, g, b]) => r > 215 && g > 180 && b < 190 && r - b > 70;
// A selection colour: the theme's blue, pale or strong; neither the text nor the find colour.
const selectionColour = ([r, g, b]) => b > r + 25 && b > 150;

// The box of the pixels of `area` for which `wanted` holds, with their number.
function boxOf(screen, area, wanted) {
  let count = 0;
  let top = Infinity, bottom = -1, left = Infinity, right = -1;
  for (let y = area.y; y < area.y + area.height; ++y) {
    for (let x = area.x; x < area.x + area.width; ++x) {
      if (!wanted(pixel(screen, x, y))) continue;
      count += 1;
      top = Math.min(top, y); bottom = Math.max(bottom, y);
      left = Math.min(left, x); right = Math.max(right, x);
    }
  }
  return { count, top, bottom, left, right };
}

test('a match in wrapped text is painted in view while the find input has the focus, where the text area shows it', { timeout: 180000 }, async () => {
  const file = join(home, 'sections.md');
  writeFileSync(file, SECTIONS);
  await withProgram(file, async (run) => {
    await run.openEditor();
    const title = 'Tarnwick Editor - sections.md';
    const win = await windowNamed(exactly(title));
    const wraps = await run.sync(`const t = document.getElementById('editor-textarea');
      return t.scrollHeight > 40 * 10 * parseFloat(getComputedStyle(t).lineHeight);`);
    assert.ok(wraps, 'the sections wrap to many lines');

    // Real keys, as a person finds.
    await keys(win, 'ctrl+f');
    await until('the find input to have the focus', () => run.sync("return document.activeElement.id === 'find-input';"));
    await typeText(win, 'Section 30.');
    await keys(win, 'Return');
    await until('the match', () => run.sync("return document.getElementById('find-count').textContent === '1/1';"));

    // The text area's inner box on the screen: the X window's place plus the web view's place
    // below anything the window puts above it.
    const { X, Y, HEIGHT } = await geometry(win);
    const page = await run.sync(`const t = document.getElementById('editor-textarea');
      const r = t.getBoundingClientRect();
      return { left: r.left + t.clientLeft, top: r.top + t.clientTop, width: t.clientWidth, height: t.clientHeight,
               line: parseFloat(getComputedStyle(t).lineHeight), inner: innerHeight };`);
    // The find overlay reaches a few pixels down over the text area: its rows are left out.
    const area = {
      x: Math.round(X + page.left), y: Math.round(Y + HEIGHT - page.inner + page.top) + 10,
      width: Math.round(page.width), height: Math.round(page.height) - 10,
    };

    const marked = await grabUntil((grab) => {
      const box = boxOf(grab, area, findColour);
      return box.count > 200 && box;
    }, 30000);
    savePng(marked.screen, join(outDir, 'editor-find-marked.png'));
    const mark = marked.value;
    assert.ok(mark, 'no match painted in the find colour in the text area');
    assert.ok(mark.top > area.y && mark.bottom < area.y + area.height, 'the painted match is in view');
    assert.ok(mark.bottom - mark.top < 2 * page.line, `one line marked (${mark.top}–${mark.bottom})`);

    // The text area's own selection of the match, once it has the focus, is at the same place.
    const before = await run.sync("return document.getElementById('editor-textarea').scrollTop;");
    await run.sync("document.getElementById('editor-textarea').focus({ preventScroll: true }); return null;");
    const moved = (await run.sync("return document.getElementById('editor-textarea').scrollTop;")) - before;
    const selected = await grabUntil((grab) => {
      const box = boxOf(grab, area, selectionColour);
      return boxOf(grab, area, findColour).count < 50 && box.count > 200 && box;
    }, 30000);
    savePng(selected.screen, join(outDir, 'editor-find-selected.png'));
    const selection = selected.value;
    assert.ok(selection, 'the text area shows no selection once focused');
    const middle = (box) => (box.top + box.bottom) / 2;
    assert.ok(Math.abs(middle(selection) + moved - middle(mark)) < page.line / 2,
      `the mark at rows ${mark.top}–${mark.bottom}, the selection at ${selection.top}–${selection.bottom} (scrolled ${moved})`);
    assert.ok(Math.abs(selection.left - mark.left) < 12 && Math.abs(selection.right - mark.right) < 12,
      `the mark at columns ${mark.left}–${mark.right}, the selection at ${selection.left}–${selection.right}`);
  });
});

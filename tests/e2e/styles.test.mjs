// What the viewer draws in the real tarnwick program under Xvfb, on a desktop that prefers a dark
// colour scheme (a dark GTK theme): code under the default theme "system" in colours that stand
// out from the dark code box, and a text file's long lines on the box's background however far
// the view is scrolled sideways. Both are checked on the X display itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { home, startDriver, stopDriver, until, withProgram } from './editor-driver.mjs';
import { grabUntil, pixel, savePng } from './screen.mjs';
import { geometry, windowNamed } from './xwindows.mjs';

const outDir = process.env.TARNWICK_E2E_OUT || home;

// A dark GTK theme is what WebKitGTK reports to the page as a dark colour-scheme preference.
before(async () => { await startDriver({ GTK_THEME: 'Adwaita:dark' }); }, { timeout: 60000 });
after(() => stopDriver(), { timeout: 60000 });

const CODE_BG = [0x16, 0x1b, 0x22];  // --code-bg of the dark colours
const PAGE_BG = [0x0d, 0x11, 0x17];  // --bg-color of the dark colours

const near = (a, b, tolerance = 12) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) <= tolerance;

// The contrast ratio of two sRGB colours (WCAG 2).
function contrast(a, b) {
  const luminance = (c) => {
    const [r, g, bl] = c.map((v) => {
      const s = v / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// Answers `rects` (in the page's own coordinates) as places on the screen: the web view fills
// the window below its menu bar.
async function onScreen(run, title, rects) {
  const { X, Y, WIDTH, HEIGHT } = await geometry(await windowNamed(title));
  const inner = await run.sync('return { width: innerWidth, height: innerHeight };');
  assert.equal(WIDTH, inner.width, 'the web view is as wide as its window');
  const top = Y + HEIGHT - inner.height;
  return rects.map((r) => ({ x: X + Math.round(r.x), y: top + Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) }));
}

function pixels(screen, { x, y, width, height }) {
  const out = [];
  for (let row = y; row < y + height; ++row) for (let col = x; col < x + width; ++col) out.push(pixel(screen, col, row));
  return out;
}

const share = (list, test) => list.filter(test).length / list.length;

test('"system" on a dark desktop: highlighted strings stand out from the dark code box', { timeout: 180000 }, async () => {
  const file = join(home, 'strings.json');
  const value = 'a string value that must be readable';
  writeFileSync(file, JSON.stringify({ first: value, second: value, third: value }));
  await withProgram(file, async (run) => {
    await until('the file to render', () => run.sync(
      "return !!document.querySelector('#markdown-content .highlight pre .string');"), 60000);
    const page = await run.sync(`return {
      theme: document.documentElement.getAttribute('data-theme'),
      dark: matchMedia('(prefers-color-scheme: dark)').matches };`);
    assert.deepEqual(page, { theme: 'system', dark: true });

    // The text of each string value (without its quotes), its colour and the box's.
    const tokens = await until('the highlight sheet to colour the strings', () => run.sync(`
      const pre = document.querySelector('#markdown-content .highlight pre');
      const box = getComputedStyle(pre).backgroundColor;
      const found = [];
      for (const span of pre.querySelectorAll('span.string')) {
        const text = [...span.childNodes].find((n) => n.nodeType === 3 && n.data.includes('readable'));
        if (!text) continue;
        const range = document.createRange();
        range.selectNodeContents(text);
        const r = range.getBoundingClientRect();
        found.push({ x: r.x, y: r.y, width: r.width, height: r.height, color: getComputedStyle(span).color });
      }
      // The sheet is in once a string's colour is no longer the page's text colour.
      return found.length === 3 && found[0].color !== getComputedStyle(pre).color && { box, found };`), 30000);
    // On the screen: the strings' glyphs, pixels that stand out from the box by a contrast of 3
    // at least (the light sheet's string colour on the dark box reaches less than 2).
    const places = await onScreen(run, '^Tarnwick - strings.json', tokens.found);
    const legible = (screen) => places.every((place) => share(pixels(screen, place), (p) => contrast(p, CODE_BG) >= 3) > 0.02);
    const { screen, value: drawn } = await grabUntil(legible, 30000);
    savePng(screen, join(outDir, 'styles-system-dark-strings.png'));
    assert.ok(drawn, `the strings (${tokens.found[0].color}) do not stand out from the code box on the screen`);

    const rgbOf = (css) => css.match(/\d+/g).slice(0, 3).map(Number);
    assert.deepEqual(rgbOf(tokens.box), CODE_BG);
    const ratio = contrast(rgbOf(tokens.found[0].color), CODE_BG);
    assert.ok(ratio >= 3, `a string's colour ${tokens.found[0].color} on the code box: contrast ${ratio.toFixed(2)}`);
  });
});

test('a text file\'s long lines lie on the code box however far the view is scrolled sideways', { timeout: 180000 }, async () => {
  const file = join(home, 'wide.txt');
  // Some 6,000 px wide and taller than the window.
  const lines = Array.from({ length: 80 }, (_, i) => `${String(i + 1).padStart(3, '0')} ${'wide line '.repeat(80)}`);
  writeFileSync(file, `${lines.join('\n')}\n`);
  await withProgram(file, async (run) => {
    await until('the file to render', () => run.sync(
      "return document.getElementById('markdown-content').textContent.includes('080 wide');"), 60000);
    // Scrolled sideways by three widths of the view, far past the window's own width.
    const seen = await until('the view to scroll sideways', () => run.sync(`
      const wrapper = document.querySelector('.content-wrapper');
      wrapper.scrollLeft = 3 * wrapper.clientWidth;
      const pre = document.querySelector('#markdown-content pre.plain-text');
      const w = wrapper.getBoundingClientRect();
      const p = pre.getBoundingClientRect();
      const top = Math.max(w.top, p.top) + 4;
      const bottom = Math.min(w.top + wrapper.clientHeight, p.bottom) - 4;
      return wrapper.scrollLeft >= 3 * wrapper.clientWidth && {
        view: wrapper.clientWidth, scrollLeft: wrapper.scrollLeft, window: innerWidth,
        area: { x: w.left, y: top, width: wrapper.clientWidth, height: bottom - top } };`), 30000);
    assert.ok(seen.scrollLeft > seen.window, JSON.stringify(seen));
    // Short of the 16 px at the right and the bottom where an overlay scroll bar can show.
    const [view] = await onScreen(run, '^Tarnwick - wide.txt', [seen.area]);
    const area = { ...view, width: view.width - 16, height: view.height - 16 };
    // The last 24 columns of that: the view's right edge.
    const edge = { ...area, x: area.x + area.width - 24, width: 24 };
    const covered = (screen) => {
      const all = pixels(screen, area);
      return share(all, (p) => near(p, PAGE_BG)) < 0.01 && share(all, (p) => near(p, CODE_BG, 0)) > 0.5
        && share(pixels(screen, edge), (p) => near(p, CODE_BG, 0)) > 0.5;
    };
    const { screen, value: drawn } = await grabUntil(covered, 30000);
    savePng(screen, join(outDir, 'styles-wide-text-scrolled.png'));
    const all = pixels(screen, area);
    assert.ok(drawn, `the view scrolled sideways shows the page's background beside the lines: ${
      (100 * share(all, (p) => near(p, PAGE_BG))).toFixed(1)}% page, ${(100 * share(all, (p) => near(p, CODE_BG, 0))).toFixed(1)}% code box`);
  });
});

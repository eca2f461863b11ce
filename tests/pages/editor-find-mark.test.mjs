// The editor's find on text whose lines wrap: the current match comes into the middle of the text
// area, measured on the wrapped text, and is drawn in the find colour while the find input keeps
// the focus; the mark follows the text area's scroll and width and goes once the text area takes
// the focus or the text changes.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { editor, ready } from './editor-fixture.mjs';

// Forty sections of some six wrapped lines each at 800 px; one word inside the thirtieth.
const filler = 'lorem ipsum dolor sit amet '.repeat(22);
const SECTIONS = Array.from({ length: 40 }, (_, i) => `Section ${i + 1}. ${filler}${i === 29 ? 'needle ' : ''}${filler}`)
  .join('\n');

async function found(query, viewport = { width: 800, height: 400 }) {
  const view = await ready(await editor({ answers: { read_file: { result: SECTIONS } }, viewport }));
  await view.page.click('#find-btn');
  await view.page.fill('#find-input', query);
  await view.page.press('#find-input', 'Enter');
  return view;
}

// Where the text area itself puts the end of the match: the top of the last line of a second
// text area of the same width holding the text up to there. Answers that line's top in the
// content (padding excluded), the text area's scroll offset and visible height, and the mark's
// box relative to the text area's visible inner box.
function measure(view) {
  return view.page.evaluate(() => {
    const area = document.getElementById('editor-textarea');
    const style = getComputedStyle(area);
    const pad = parseFloat(style.paddingTop);
    const line = parseFloat(style.lineHeight);
    const twin = area.cloneNode();
    twin.removeAttribute('id');
    twin.style.cssText = `position: absolute; left: 0; top: 0; width: ${area.offsetWidth}px; height: 10px;`
      + ' overflow-y: scroll; visibility: hidden;';
    twin.value = area.value.slice(0, area.selectionEnd);
    document.body.append(twin);
    const lineTop = twin.scrollHeight - 2 * pad - line;
    twin.remove();
    const box = area.getBoundingClientRect();
    const mark = document.querySelector('.find-mark-layer.show mark');
    const rect = mark && mark.getBoundingClientRect();
    return {
      lineTop, line, pad,
      scrollTop: area.scrollTop,
      visible: area.clientHeight,
      mark: rect && { top: rect.top - box.top, bottom: rect.bottom - box.top, left: rect.left - box.left, width: rect.width },
    };
  });
}

// The match's line is in the middle and the mark lies on it (1 px for rounding).
function assertMarkedInView(m, what) {
  assert.ok(Math.abs(m.scrollTop - (m.lineTop - m.visible / 2)) <= 1, `${what}: scrollTop ${m.scrollTop}, line at ${m.lineTop}`);
  assert.ok(m.mark, `${what}: no mark shown`);
  const lineOnScreen = m.pad + m.lineTop - m.scrollTop;
  assert.ok(m.mark.top >= lineOnScreen - 1 && m.mark.bottom <= lineOnScreen + m.line + 1,
    `${what}: mark at ${m.mark.top}–${m.mark.bottom}, line at ${lineOnScreen}`);
  assert.ok(m.mark.top > 0 && m.mark.bottom < m.visible, `${what}: the mark is out of view`);
}

describe('a match in wrapped text', () => {
  for (const [where, query] of [['at the start of a section', 'Section 30.'], ['inside a wrapped section', 'needle']]) {
    test(`${where} comes to the middle and is marked`, async () => {
      const view = await found(query);
      assert.equal(await view.page.textContent('#find-count'), '1/1');
      assert.equal(await view.page.evaluate(() => document.activeElement.id), 'find-input');
      const m = await measure(view);
      assert.ok(m.lineTop > 20 * 6 * m.line, `the fixture wraps (line top ${m.lineTop})`);
      assertMarkedInView(m, query);
      // The colour reaches the picture at the mark's place.
      const box = await view.page.evaluate(() => {
        const r = document.querySelector('.find-mark-layer.show mark').getBoundingClientRect();
        return { x: r.left, y: r.top, width: r.width, height: r.height };
      });
      const png = await view.page.screenshot({ clip: box });
      const yellow = await view.page.evaluate(async (b64) => {
        const image = new Image();
        image.src = `data:image/png;base64,${b64}`;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        const ctx = canvas.getContext('2d');
        ctx.drawImage(image, 0, 0);
        const { data } = ctx.getImageData(0, 0, image.width, image.height);
        let n = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] > 180 && data[i + 2] < 190) n += 1;
        return n / (data.length / 4);
      }, png.toString('base64'));
      assert.ok(yellow > 0.3, `${(100 * yellow).toFixed(0)}% of the match's box in the find colour`);
      await view.close();
    });
  }

  test('the mark follows the text area\'s scroll and a new width', async () => {
    const view = await found('needle');
    const first = await measure(view);
    await view.page.evaluate(() => { document.getElementById('editor-textarea').scrollTop -= 100; });
    await view.frames();
    const scrolled = await measure(view);
    assert.ok(Math.abs(scrolled.mark.top - (first.mark.top + 100)) <= 1, `${first.mark.top} → ${scrolled.mark.top}`);
    // Narrower, the text wraps anew: the mark stays on the match's new line.
    await view.page.setViewportSize({ width: 560, height: 400 });
    await view.frames(3);
    const narrow = await measure(view);
    assert.ok(narrow.lineTop > first.lineTop, 'the text wraps to more lines');
    const lineOnScreen = narrow.pad + narrow.lineTop - narrow.scrollTop;
    assert.ok(Math.abs(narrow.mark.top - lineOnScreen) <= narrow.line / 2, `mark at ${narrow.mark.top}, line at ${lineOnScreen}`);
    await view.close();
  });

  const shown = (view) => view.page.evaluate(() => !!document.querySelector('.find-mark-layer.show'));
  for (const [what, act] of [
    ['the text area takes the focus', (view) => view.page.focus('#editor-textarea')],
    ['the overlay closes', (view) => view.page.press('#find-input', 'Escape')],
    ['a query finds nothing', async (view) => {
      await view.page.fill('#find-input', 'absent');
      await view.page.press('#find-input', 'Enter');
    }],
    ['the text changes', (view) => view.page.evaluate(() => {
      const area = document.getElementById('editor-textarea');
      area.setRangeText('x', 0, 0);
      area.dispatchEvent(new Event('input', { bubbles: true }));
    })],
  ]) {
    test(`the mark goes when ${what}`, async () => {
      const view = await found('needle');
      assert.equal(await shown(view), true);
      await act(view);
      assert.equal(await shown(view), false);
      await view.close();
    });
  }
});

// Where the viewer stands in the real tarnwick program under Xvfb: a refreshed JSON view keeps its
// top line exactly; another file chosen in the Open dialog starts at its top; the position a viewer
// sends while a long document is still going in is one of the whole document, and its editor
// follows it there; a click on a footnote reference brings the definition into view. Keys, clicks
// and wheel turns go through the X server, as a person's do.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { home, startDriver, stopDriver, until, withProgram } from './editor-driver.mjs';
import { grabScreen, grabUntil, inkedRowShare, savePng } from './screen.mjs';
import { click, exactly, geometry, keys, typeText, wheel, windowNamed, windowsOf } from './xwindows.mjs';

const outDir = process.env.TARNWICK_E2E_OUT || home;

before(async () => { await startDriver(); }, { timeout: 60000 });
after(() => stopDriver(), { timeout: 60000 });

const pidOf = (run) => Number(readFileSync(run.pidFile, 'utf8'));

// The top line of the shown block as the page measures it, with the offset it stands at.
const TOP_LINE = `const c = document.querySelector('.content-wrapper');
  const pre = document.querySelector('#markdown-content .highlight pre');
  let top = 0;
  for (let n = pre; n && n !== c; n = n.offsetParent) top += n.offsetTop;
  const lineHeight = parseFloat(getComputedStyle(pre).lineHeight);
  return { scrollTop: c.scrollTop, line: Math.floor(Math.max(0, c.scrollTop - top) / lineHeight) + 1, top, lineHeight };`;

// A JSON file of `n` records, one key a line once formatted; `mark` goes into the first record.
function records(n, mark) {
  return JSON.stringify(Array.from({ length: n }, (_, i) => ({ id: i + 1, name: i === 0 ? mark : `record ${i + 1}` })), null, 2);
}

// The web view's place in its X window: below the menu bar, at the window's bottom.
async function pagePoint(run, id, selector) {
  const { HEIGHT } = await geometry(id);
  const [x, y, innerHeight] = await run.sync(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [r.left + r.width / 2, r.top + r.height / 2, innerHeight];`);
  return { x: Math.round(x), y: Math.round(HEIGHT - innerHeight + y) };
}

// Chooses `path` in the Open dialog of the program `pid`, as a person types it: Ctrl+L opens the
// dialog's location entry, Ctrl+A takes whatever it holds, the path replaces it.
async function chooseInOpenDialog(run, pid, path) {
  const known = await windowsOf(pid);
  await run.sync("document.getElementById('open-btn').click(); return null;");
  const dialog = await until('the Open dialog', async () => (await windowsOf(pid)).find((id) => !known.includes(id)), 20000);
  await keys(dialog, 'ctrl+l');
  await keys(dialog, 'ctrl+a');
  await typeText(dialog, path);
  // What the dialog holds, to look at when the file does not come.
  savePng(grabScreen(), join(outDir, 'viewer-open-dialog.png'));
  await keys(dialog, 'Return');
}

test('a refreshed JSON view keeps its top line exactly, time after time', { timeout: 180000 }, async () => {
  const file = join(home, 'data.json');
  writeFileSync(file, records(400, 'first'));
  await withProgram(file, async (run) => {
    await until('the JSON view', () => run.sync(
      "return document.querySelector('#markdown-content .highlight pre')?.textContent.includes('record 400');"), 120000);
    // The start of line 41 is not on a whole pixel (lines are 19.72 px apart).
    await run.sync(`const c = document.querySelector('.content-wrapper');
      const pre = document.querySelector('#markdown-content .highlight pre');
      let top = 0;
      for (let n = pre; n && n !== c; n = n.offsetParent) top += n.offsetTop;
      c.scrollTop = top + 40 * parseFloat(getComputedStyle(pre).lineHeight) + 5;
      return null;`);
    const first = await run.sync(TOP_LINE);
    assert.equal(first.line, 41, JSON.stringify(first));
    assert.notEqual(Math.round(40 * first.lineHeight), 40 * first.lineHeight);
    const places = [];
    for (let i = 1; i <= 3; ++i) {
      // An editor's save: the first record changes, the lines stay where they are.
      writeFileSync(file, records(400, `saved ${i}`));
      const refreshed = await run.driven.inPage('window.refreshFile()');
      assert.ok(refreshed.ok, refreshed.error);
      assert.ok(await run.sync(`return document.getElementById('markdown-content').textContent.includes('saved ${i}');`));
      places.push(await run.sync(TOP_LINE));
    }
    for (const place of places) {
      assert.equal(place.line, 41, JSON.stringify(places));
      assert.equal(place.scrollTop, places[0].scrollTop, JSON.stringify(places));
      // At the start of the line: less than a pixel below it.
      assert.ok(place.scrollTop - (place.top + 40 * place.lineHeight) < 1, JSON.stringify(place));
    }
  });
});

test('another file chosen in the Open dialog starts at its top', { timeout: 180000 }, async () => {
  const file = join(home, 'first.json');
  const other = join(home, 'other.json');
  writeFileSync(file, records(400, 'first'));
  writeFileSync(other, records(400, 'other'));
  await withProgram(file, async (run) => {
    await until('the JSON view', () => run.sync(
      "return document.querySelector('#markdown-content .highlight pre')?.textContent.includes('record 400');"), 120000);
    assert.ok(await run.sync("const c = document.querySelector('.content-wrapper'); c.scrollTop = 477; return c.scrollTop === 477;"));
    const pid = pidOf(run);
    await chooseInOpenDialog(run, pid, other);
    await until('the other file', () => run.sync(
      "return document.getElementById('markdown-content').textContent.includes('other');"), 90000);
    assert.equal(await run.sync("return document.querySelector('.content-wrapper').scrollTop;"), 0);
    const title = await run.driven.inPage('__TARNWICK__.currentWindow.title()');
    assert.deepEqual(title, { ok: true, value: 'Tarnwick - other.json' });
  });
});

// About 1.26 MB of Markdown: short releases with a fence now and then, and a last line to know
// the whole of it by.
function changelog() {
  const fence = '```js\nexport function add(a, b) {\n  return a + b;\n}\n```\n\n';
  const parts = [];
  for (let i = 0, size = 0; size < 1.26 * 1024 * 1024; ++i) {
    const part = `## Release ${i}\n\n- Fixed *the* bug in \`parser\` ([#${i}](https://example.com/${i}))\n- Added **more** tests\n\n` +
      (i % 25 === 0 ? fence : '');
    parts.push(part);
    size += part.length;
  }
  return `${parts.join('')}The last line of the changelog.\n`;
}

test('wheel turns while a long document is still going in: the viewer sends, and its editor takes, the place in the whole document', { timeout: 240000 }, async () => {
  const file = join(home, 'CHANGELOG.md');
  writeFileSync(file, changelog());
  await withProgram(file, async (run) => {
    const whole = "document.getElementById('markdown-content').lastElementChild?.textContent === 'The last line of the changelog.'";
    await until('the whole changelog', () => run.sync(`return ${whole};`), 90000);
    await run.openEditor('Loaded', 90000);

    // A second viewer, untitled, opens the file through Open: it goes in top first, with the
    // editor and the first viewer linked to it.
    await run.switchTo(run.viewer);
    const pid = pidOf(run);
    const knownIds = await windowsOf(pid);
    const before = await run.driven.handles();
    const opened = await run.driven.inPage("__TARNWICK__.invoke('create_new_window_command', {})");
    assert.ok(opened.ok, opened.error);
    const second = await until('the second viewer', async () => (await run.driven.handles()).find((h) => !before.includes(h)), 20000);
    const id = await until('its X window', async () => (await windowsOf(pid, '^Tarnwick$')).find((w) => !knownIds.includes(w)), 20000);
    await run.switchTo(second);
    // What this viewer sends, and whether the document was whole at each of its scrolls.
    // The page is set up (its buttons answer) once its theme is applied.
    await until('the untitled viewer, set up', () => run.sync(`
      if (!document.querySelector('#markdown-content .welcome-message')) return false;
      if (!document.documentElement.hasAttribute('data-theme')) return false;
      window.seen = { sent: [], scrolls: [] };
      const label = __TARNWICK__.currentWindow.label;
      __TARNWICK__.listen('scroll-sync', (event) => { if (event.payload.source === label) window.seen.sent.push(event.payload.percent); });
      document.querySelector('.content-wrapper').addEventListener('scroll', () => window.seen.scrolls.push(${whole}));
      return true;`), 20000);
    await chooseInOpenDialog(run, pid, file);
    await until('the top of the changelog', () => run.sync(`return !document.querySelector('#markdown-content .welcome-message') &&
      document.getElementById('markdown-content').textContent.includes('Release 0');`), 60000, 5);
    const { WIDTH, HEIGHT } = await geometry(id);
    await wheel(id, Math.round(WIDTH / 2), Math.round(HEIGHT / 2), 6);

    await until('the whole changelog in the second viewer', () => run.sync(`return ${whole};`), 90000);
    const seen = await until('the position sent', () => run.sync(
      'return window.seen.sent.length > 0 && window.seen;'), 20000).catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await run.sync('return window.seen;'))}`);
    });
    assert.ok(seen.scrolls.includes(false), `the wheel turned while the rest was still going in: ${JSON.stringify(seen.scrolls)}`);
    const final = await run.sync(`const c = document.querySelector('.content-wrapper');
      return { top: c.scrollTop, fraction: c.scrollTop / Math.max(1, c.scrollHeight - c.clientHeight) };`);
    assert.ok(final.top > 0, JSON.stringify(final));
    for (const percent of seen.sent) {
      assert.ok(Math.abs(percent - final.fraction) <= final.fraction * 0.02,
        `sent ${percent} where the whole document puts the view at ${final.fraction}: ${JSON.stringify(seen.sent)}`);
    }

    // The editor stands at the same fraction of its text.
    await run.switchTo(run.editor);
    const editor = await until('the editor to follow', () => run.sync(`const t = document.getElementById('editor-textarea');
      const range = Math.max(1, t.scrollHeight - t.clientHeight);
      return t.scrollTop > 0 && { fraction: t.scrollTop / range, range };`), 20000);
    assert.ok(Math.abs(editor.fraction - final.fraction) <= final.fraction * 0.05 + 2 / editor.range,
      `the editor at ${editor.fraction}, the viewer at ${final.fraction}`);
  });
});

test('a click on a footnote reference brings its definition into view, without leaving the page', { timeout: 240000 }, async () => {
  const file = join(home, 'notes.md');
  const filler = Array.from({ length: 120 }, (_, i) => `Paragraph ${i + 1} between the reference and its note.`).join('\n\n');
  writeFileSync(file, `# Notes\n\nA claim that needs a source.[^source]\n\n${filler}\n\n[^source]: The source of the claim, far below.\n\n${filler}\n`);
  await withProgram(file, async (run) => {
    await until('the notes', () => run.sync(
      "return !!document.querySelector('#markdown-content .footnote-definition .footnote-definition-label');"), 120000);
    const url = await run.sync('return location.href;');
    const definitionTop = "document.querySelector('#markdown-content .footnote-definition').getBoundingClientRect().top - document.querySelector('.content-wrapper').getBoundingClientRect().top";
    assert.ok(await run.sync(`return ${definitionTop} > innerHeight;`), 'the definition starts out of view');
    const id = await windowNamed(exactly('Tarnwick - notes.md'));
    const { x, y } = await pagePoint(run, id, '#markdown-content sup.footnote-reference a');
    await click(id, x, y);
    const offset = await until('the definition in view', () => run.sync(`const offset = ${definitionTop};
      return Math.abs(offset) <= 1 && { offset };`), 10000);
    assert.ok(offset);
    assert.equal(await run.sync('return location.href;'), url);
    assert.ok(await run.sync("return document.querySelector('#markdown-content h1').textContent === 'Notes';"));
    // On the X display, the definition's place in the view is painted with its text.
    const { X, Y, HEIGHT } = await geometry(id);
    const box = await run.sync(`const r = document.querySelector('#markdown-content .footnote-definition').getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height, innerHeight };`);
    const area = { x: X + Math.round(box.left), y: Y + HEIGHT - box.innerHeight + Math.round(box.top),
      width: Math.round(box.width), height: Math.round(box.height) };
    const { screen, value } = await grabUntil((grab) => inkedRowShare(grab, area, ([r, g, b]) => r + g + b < 300) > 0.15, 30000);
    savePng(screen, join(outDir, 'viewer-footnote-definition.png'));
    assert.ok(value, `the definition's place on the screen holds no text: ${JSON.stringify(area)}`);
  });
});

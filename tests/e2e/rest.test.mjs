// The real tarnwick program at rest under Xvfb: after an editor was opened and closed with the
// keyboard, and after Find and clicks in the viewer, and with an editor of 64 KB focused, the
// program and its web processes use (almost) no processor. Keys and clicks go through the X
// server, as a user's do, so that they take the same path through GTK and WebKit. Processor time is read from /proc as clock ticks;
// the limit tells an idle program from a busy one; the figures beside its peers are the benchmark's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call, home, startDriver, stopDriver, until, withProgram } from './editor-driver.mjs';
import { processorUse } from './processes.mjs';
import { click, keys, typeText, windowNamed } from './xwindows.mjs';

// Xvfb draws GL with a software rasteriser, through which a composited web view spends the better
// part of a core on every frame, for seconds after each input and on every blink of a caret; the
// program chooses by itself not to composite there, and these tests run it as it chooses.
before(async () => { await startDriver(); }, { timeout: 60000 });
after(() => stopDriver(), { timeout: 60000 });

// At rest the program and its web processes together use less than 6 % of a core. The
// window begins once the page in front has drawn its frames and has nothing of its own queued,
// and once what WebKit does for some seconds after input by itself (overlay scrollbars fading
// out, the display's frame clock winding down) is over: the first 2 s below the limit, within
// 30 s. A program that keeps working never gets there and is measured all the same. Then three
// fixed windows of 5 s follow, and the middle one of their figures is the program's: what runs
// all the time shows in each of them, a one-off (a collection of the page's garbage) in one only.
// Measured here: drawn as the program chooses, 0.4–4.4 % with a focused editor on two cores of a
// loaded machine; composited, 7.5–8 % once settled and far more before.
const LIMIT = 0.06;

async function useAtRest(run, pid) {
  const idle = await run.driven.inPage(`document.fonts.ready.then(() => new Promise((done) =>
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 0)))))`, 60000);
  assert.deepEqual(idle, { ok: true, value: true });
  const settleEnd = Date.now() + 30000;
  while (Date.now() < settleEnd && (await processorUse(pid, 2000)).total >= LIMIT);
  const windows = [];
  for (let i = 0; i < 3; ++i) windows.push(await processorUse(pid, 5000));
  windows.sort((a, b) => a.total - b.total);
  const { total, shares } = windows[1];
  // Both halves count: the program and the web process that draws its pages.
  assert.ok(shares.some((s) => /^WebKitWebProces/.test(s.name)), `a web process below the program: ${shares.map((s) => s.name)}`);
  const detail = `${shares.map((s) => `${s.name} ${(100 * s.use).toFixed(1)}%`).join(', ')}; the three windows: `
    + windows.map((w) => `${(100 * w.total).toFixed(1)}%`).join(', ');
  return { total, detail };
}

test('at rest after an editor was opened and closed, and after Find and clicks, nothing runs', { timeout: 240000 }, async () => {
  const file = join(home, 'notes.md');
  writeFileSync(file, `# Notes\n\n${Array.from({ length: 200 }, (_, i) => `Paragraph ${i + 1} of the notes.`).join('\n\n')}\n`);
  await withProgram(file, async (run) => {
    const pid = Number(readFileSync(run.pidFile, 'utf8'));
    await until('the viewer to render', () => run.sync(
      "return document.getElementById('markdown-content').textContent.includes('Paragraph 200');"), 20000);

    // Keys and clicks go to windows by their ids, looked up while no window is closing.
    const viewer = await windowNamed('^Tarnwick - notes.md');
    await keys(viewer, 'ctrl+e');
    const handles = await until('the editor window', async () => {
      const now = await call('GET', `/session/${run.session}/window/handles`);
      return now.length === 2 && now;
    }, 60000);
    await run.switchTo(handles.find((h) => h !== run.viewer));
    await until('the editor to load', () => run.sync(
      "return document.getElementById('editor-status').textContent === 'Loaded';"), 60000);
    const editor = await windowNamed('^Tarnwick Editor');
    await click(editor, 300, 300);
    await keys(editor, 'ctrl+w');
    await until('the editor window to go', async () =>
      (await call('GET', `/session/${run.session}/window/handles`)).length === 1);
    await run.switchTo(run.viewer);

    await keys(viewer, 'ctrl+f');
    await typeText(viewer, 'Paragraph 150');
    await keys(viewer, 'Return', 'Escape');
    await click(viewer, 400, 400);
    await click(viewer, 600, 200);

    const { total, detail } = await useAtRest(run, pid);
    console.log(`processor use at rest: ${(100 * total).toFixed(1)}% of a core (${detail})`);
    assert.ok(total < LIMIT, `the program at rest uses ${(100 * total).toFixed(1)}% of a core: ${detail}`);
  });
});

// A focused text area blinks its caret; composited through a software GL each blink is a frame of
// the whole window, which keeps the program near a tenth of a core for as long as the editor is
// open, and far more for seconds after input. Drawn as the program chooses, a blink repaints the
// caret alone.
test('with an editor of 64 KB focused, the program rests', { timeout: 240000 }, async () => {
  const file = join(home, 'long-notes.md');
  const paragraphs = [];
  for (let i = 1, size = 0; size < 64 * 1024; ++i) {
    const paragraph = `Paragraph ${i} of the long notes, with a sentence or two that fill a line of ordinary length.`;
    paragraphs.push(paragraph);
    size += paragraph.length + 2;
  }
  writeFileSync(file, `# Long notes\n\n${paragraphs.join('\n\n')}\n`);
  await withProgram(file, async (run) => {
    const pid = Number(readFileSync(run.pidFile, 'utf8'));
    await until('the viewer to render', () => run.sync(
      `return document.getElementById('markdown-content').textContent.includes('Paragraph ${paragraphs.length} ');`), 20000);
    const viewer = await windowNamed('^Tarnwick - long-notes.md');
    await keys(viewer, 'ctrl+e');
    const handles = await until('the editor window', async () => {
      const now = await call('GET', `/session/${run.session}/window/handles`);
      return now.length === 2 && now;
    }, 60000);
    await run.switchTo(handles.find((h) => h !== run.viewer));
    await until('the editor to load', () => run.sync(
      "return document.getElementById('editor-status').textContent === 'Loaded';"), 60000);
    const editor = await windowNamed('^Tarnwick Editor');
    await click(editor, 300, 300);
    await until('the text area to have the keyboard focus', () => run.sync(
      "return document.hasFocus() && document.activeElement === document.getElementById('editor-textarea');"));
    assert.ok(await run.sync("return document.getElementById('editor-textarea').value.length;") >= 64 * 1024);

    const { total, detail } = await useAtRest(run, pid);
    console.log(`processor use at rest with a focused editor: ${(100 * total).toFixed(1)}% of a core (${detail})`);
    assert.ok(total < LIMIT, `the program at rest with a focused editor uses ${(100 * total).toFixed(1)}% of a core: ${detail}`);
  });
});

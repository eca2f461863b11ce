// The real tarnwick program at rest under Xvfb: after an editor was opened and closed with the
// keyboard, and after Find and clicks in the viewer, the program and its web processes use
// (almost) no processor. Keys and clicks go through the X server, as a user's do, so that they
// take the same path through GTK and WebKit. Processor time is read from /proc as clock ticks;
// the limit is generous, it tells an idle program from a busy one; the figure itself is the
// benchmark's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call, home, sleep, startDriver, stopDriver, until, withProgram } from './editor-driver.mjs';
import { click, keys, typeText, windowNamed } from './xwindows.mjs';

// Under Xvfb the web view composites through a software GL, where each frame that input causes
// costs the better part of a second of processor for several seconds afterwards; drawn without
// compositing, a frame costs what it costs on a machine with a graphics card, and what remains
// at rest is the program's own.
before(async () => { await startDriver({ WEBKIT_DISABLE_COMPOSITING_MODE: '1' }); }, { timeout: 60000 });
after(() => stopDriver(), { timeout: 60000 });

const TICKS_PER_SECOND = 100;

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  // Fields 4 (parent), 14 and 15 (user and system time) of proc(5), counted from the state.
  return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), parent: Number(fields[1]),
    ticks: Number(fields[11]) + Number(fields[12]) };
}

// The program and every process below it (its web and network processes).
function processTree(root) {
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      all.set(Number(entry), stat(entry));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i) {
    for (const [pid, { parent }] of all) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

// Processor use of the tree over `ms`, as a fraction of one core, with each process's share.
async function processorUse(root, ms) {
  const pids = processTree(root);
  const read = () => pids.map((pid) => {
    try {
      return stat(pid);
    } catch {
      return { name: 'gone', ticks: 0 };
    }
  });
  const first = read();
  await sleep(ms);
  const last = read();
  const shares = last.map((s, i) => ({ name: s.name, use: (s.ticks - first[i].ticks) / TICKS_PER_SECOND / (ms / 1000) }));
  return { total: shares.reduce((sum, s) => sum + s.use, 0), shares };
}

test('at rest after an editor was opened and closed, and after Find and clicks, nothing runs', { timeout: 120000 }, async () => {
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
    });
    await run.switchTo(handles.find((h) => h !== run.viewer));
    await until('the editor to load', () => run.sync(
      "return document.getElementById('editor-status').textContent === 'Loaded';"));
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

    // The frames that the keys and clicks caused are drawn first, then the program is at rest
    // and stays there: a program that goes on working never gets below the limit.
    // Three quiet seconds in a row count as settled: the last frames can come in bursts.
    const LIMIT = 0.1;
    const settleEnd = Date.now() + 45000;
    for (let quiet = 0; quiet < 3 && Date.now() < settleEnd;) {
      quiet = (await processorUse(pid, 1000)).total < LIMIT ? quiet + 1 : 0;
    }
    const { total, shares } = await processorUse(pid, 4000);
    const detail = shares.map((s) => `${s.name} ${(100 * s.use).toFixed(1)}%`).join(', ');
    console.log(`processor use at rest: ${(100 * total).toFixed(1)}% of a core (${detail})`);
    assert.ok(total < LIMIT, `the program at rest uses ${(100 * total).toFixed(1)}% of a core: ${detail}`);
  });
});

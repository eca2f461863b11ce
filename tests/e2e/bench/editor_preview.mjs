// From the last keystroke in an editor to its viewer showing the change, for a 1 MB Markdown
// file in the real program. 700 ms of it is the auto-save delay; beside the total this prints
// the parts measured on their own in the same run: writing the file (write_file), rendering it
// afresh (render_file_to_html after a change) and the viewer's whole refresh.
// Run under xvfb-run with TARNWICK_PROGRAM and TARNWICK_LAUNCHER set (see scripts/bench).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { home, startDriver, stopDriver, until, withProgram } from '../editor-driver.mjs';

const ROUNDS = 5;
const section = (i) => `## Section ${i}\n\nSome *emphasis*, a [link](https://example.com/${i}) and \`code\`.\n\n`
  + `- item one\n- item two\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n\n`;
let text = '# Benchmark notes\n\n';
for (let i = 1; text.length < 1024 * 1024; ++i) text += section(i);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

await startDriver();
try {
  const file = join(home, 'bench.md');
  writeFileSync(file, text);
  await withProgram(file, async (run) => {
    await until('the viewer to render', () => run.sync(
      "return document.getElementById('markdown-content').textContent.includes('Benchmark notes');"), 60000);
    await run.openEditor();
    const totals = [];
    for (let round = 1; round <= ROUNDS; ++round) {
      const marker = `Zq${round}x`;
      await run.switchTo(run.viewer);
      await run.sync(`
        window.__shownAt = 0;
        const content = document.getElementById('markdown-content');
        const seen = new MutationObserver(() => {
          if (!content.textContent.includes(${JSON.stringify(marker)})) return;
          seen.disconnect();
          requestAnimationFrame(() => { window.__shownAt = performance.timeOrigin + performance.now(); });
        });
        seen.observe(content, { childList: true, subtree: true, characterData: true });
        return null;`);
      await run.switchTo(run.editor);
      await run.sync(`
        window.__lastKeyAt = 0;
        document.getElementById('editor-textarea').addEventListener('keydown',
          () => { window.__lastKeyAt = performance.timeOrigin + performance.now(); });
        return null;`);
      await run.type(marker);
      const lastKey = await run.sync('return window.__lastKeyAt;');
      await run.switchTo(run.viewer);
      const shown = await until('the viewer to show the change', () => run.sync('return window.__shownAt;'), 30000);
      totals.push(shown - lastKey);
    }

    // The parts, each measured alone in the same program.
    await run.switchTo(run.editor);
    const write = await run.sync(`
      const t = performance.now();
      return window.__TARNWICK__.invoke('write_file', { path: window.__INITIAL_FILE_PATH__,
        content: document.getElementById('editor-textarea').value + ' ' }).then(() => performance.now() - t);`);
    await run.switchTo(run.viewer);
    const theme = await run.sync("return document.documentElement.getAttribute('data-theme') || 'system';");
    const render = await run.sync(`
      const t = performance.now();
      return window.__TARNWICK__.invoke('render_file_to_html', { path: ${JSON.stringify(file)}, theme: ${JSON.stringify(theme)} })
        .then(() => performance.now() - t);`);
    const refresh = await run.sync(`
      const t = performance.now();
      return Promise.resolve(refreshFile()).then(() => new Promise((r) => requestAnimationFrame(() => r(performance.now() - t))));`);

    const total = median(totals);
    console.log(`1 MB Markdown (${(text.length / 1048576).toFixed(2)} MB), last keystroke to the viewer showing the change:`);
    console.log(`  median ${total.toFixed(0)} ms over ${ROUNDS} rounds (${totals.map((t) => t.toFixed(0)).join(', ')})`);
    console.log(`  above the 700 ms auto-save delay: ${(total - 700).toFixed(0)} ms`);
    console.log(`  parts alone: write_file ${write.toFixed(1)} ms, render_file_to_html after a change ${render.toFixed(1)} ms,`
      + ` the viewer's whole refresh (render from its cache, insert, paint) ${refresh.toFixed(1)} ms`);
  });
} finally {
  stopDriver();
}

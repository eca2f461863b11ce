// Loading a 5 MB text file into the editor page, beside a bare page with one text area that
// gets the same text through the same bridge call: what the editor adds on top of the web view.
// Chromium with the scripted host (no process boundary), the median of several runs each.
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage } from '../harness.mjs';

const RUNS = 3;
const line = 'The quick brown fox jumps over the lazy dog; 0123456789 abcdefghij.\n';
const text = line.repeat(Math.ceil((5 * 1024 * 1024) / line.length));

const peerDir = mkdtempSync(join(tmpdir(), 'tarnwick-bench-'));
writeFileSync(join(peerDir, 'peer.html'), `<!DOCTYPE html><html><body style="margin:0">
<textarea id="t" style="width:100vw;height:100vh;font:14px/1.5 monospace"></textarea>
<span id="editor-status">Ready</span>
<script type="module">
const text = await window.__TARNWICK__.invoke('read_file', { path: '/bench/big.txt' });
document.getElementById('t').value = text;
document.getElementById('editor-status').textContent = 'Loaded';
</script></body></html>`);

// Milliseconds from navigation start to the first frame after the text is in place.
async function loadOnce(browser, page, base) {
  const view = await openPage(browser, page, {
    base,
    label: 'editor-bench',
    globals: { __INITIAL_FILE_PATH__: '/bench/big.txt', __PREVIEW_WINDOW__: 'markdown-bench' },
    answers: { read_file: { result: text } },
  });
  const handle = await view.page.waitForFunction(
    () => document.getElementById('editor-status').textContent === 'Loaded' && performance.now(),
    null, { polling: 'raf', timeout: 60000 });
  const ms = await handle.jsonValue();
  await view.close();
  return ms;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const browser = await launchBrowser();
try {
  const editor = [];
  const peer = [];
  for (let i = 0; i < RUNS; ++i) {
    editor.push(await loadOnce(browser, 'editor.html', undefined));
    peer.push(await loadOnce(browser, 'peer.html', peerDir));
  }
  const e = median(editor);
  const p = median(peer);
  console.log(`editor page, ${(text.length / 1048576).toFixed(1)} MB text file: median ${e.toFixed(1)} ms to the first frame after "Loaded" (${RUNS} runs)`);
  console.log(`bare text area, same text, same bridge call: median ${p.toFixed(1)} ms`);
  console.log(`ratio editor / bare: ${(e / p).toFixed(2)}`);
} finally {
  await browser.close();
  rmSync(peerDir, { recursive: true, force: true });
}

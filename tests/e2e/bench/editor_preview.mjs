// From the last keystroke in an editor to its viewer showing the change, for a 1 MB Markdown
// file in the real program. 700 ms of it is the auto-save delay. Each round is taken apart step
// by step from timestamps that both pages record (hooks put in through the driver; the pages
// themselves are unchanged): the input event, the auto-save timer, write_file, refresh_preview,
// refreshFile() in the viewer, render_file_to_html, the old document's serialisation, the new
// fragment going in, the layout it needs, and the next frame (the paint). Beside it, the peer
// of the viewer's last steps: the same fragment put into a bare page (an empty frame, no
// stylesheet, no script) in the same web view, laid out the same way.
// Run under xvfb-run with TARNWICK_PROGRAM and TARNWICK_LAUNCHER set (see scripts/bench).
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call, home, startDriver, stopDriver, until, withProgram } from '../editor-driver.mjs';

const ROUNDS = 5;
const section = (i) => `## Section ${i}\n\nSome *emphasis*, a [link](https://example.com/${i}) and \`code\`.\n\n`
  + `- item one\n- item two\n\n| a | b |\n|---|---|\n| ${i} | ${i * 2} |\n\n`;
let text = '# Benchmark notes\n\n';
for (let i = 1; text.length < 1024 * 1024; ++i) text += section(i);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const NOW = 'performance.timeOrigin + performance.now()';
const LONG = 600000;

// A script in the current window of the run, allowed to take as long as WebKit needs.
const slow = (run, script) => call('POST', `/session/${run.session}/execute/sync`, { script, args: [] }, LONG);

// The viewer's hooks: the host's "refreshFile()", every command it sends, and its content
// element's serialisation and replacement, then the next frame.
const VIEWER_HOOKS = `
  const log = window.__steps = [];
  const at = (what) => log.push([what, ${NOW}]);
  if (!window.__hooked) {
    window.__hooked = true;
    const channel = window.webkit.messageHandlers.tarnwick;
    const post = channel.postMessage.bind(channel);
    channel.postMessage = (m) => { try { window.__at('send ' + JSON.parse(m).cmd); } catch {} return post(m); };
    const refresh = window.refreshFile;
    window.refreshFile = (...a) => { window.__at('refreshFile'); return refresh(...a); };
    const content = document.getElementById('markdown-content');
    const own = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
    const inserted = () => {
      window.__at('inserted');
      requestAnimationFrame(() => window.__at('frame'));
    };
    Object.defineProperty(content, 'innerHTML', {
      configurable: true,
      get() { window.__at('serialise'); const v = own.get.call(this); window.__at('serialised'); return v; },
      set(v) { own.set.call(this, v); inserted(); },
    });
    // The fragment goes in whole or as the changed run of blocks, at any depth inside it.
    for (const [proto, name] of [[Element.prototype, 'replaceChildren'], [Node.prototype, 'insertBefore']]) {
      const put = proto[name];
      proto[name] = function (...args) {
        const r = put.apply(this, args);
        if (content.contains(this)) inserted();
        return r;
      };
    }
  }
  window.__at = at;
  return null;`;

// The editor's hooks: keys, input, the 700 ms timer and every command it sends and gets back.
const EDITOR_HOOKS = `
  const log = window.__steps = [];
  const at = (what) => log.push([what, ${NOW}]);
  window.__at = at;
  if (!window.__hooked) {
    window.__hooked = true;
    const area = document.getElementById('editor-textarea');
    area.addEventListener('keydown', () => window.__at('keydown'));
    area.addEventListener('input', () => window.__at('input'));
    const bridge = window.__TARNWICK__;
    const invoke = bridge.invoke;
    bridge.invoke = (cmd, args) => {
      window.__at('send ' + cmd);
      const p = invoke(cmd, args);
      p.then(() => window.__at('answer ' + cmd), () => window.__at('answer ' + cmd));
      return p;
    };
    const timer = window.setTimeout;
    window.setTimeout = (f, ms, ...rest) => ms === 700
      ? timer(() => { window.__at('timer'); f(); }, ms, ...rest) : timer(f, ms, ...rest);
  }
  return null;`;

// Step names and how each is found: [label, window, event, which occurrence after the last key].
const STEPS = [
  ['input event', 'E', 'input'],
  ['auto-save timer', 'E', 'timer'],
  ['write_file', 'E', 'answer write_file'],
  ['refresh_preview', 'E', 'send refresh_preview'],
  ['refreshFile() in the viewer', 'V', 'refreshFile'],
  ['render_file_to_html (host and bridge)', 'V', 'serialise'],
  ['old document serialised for the comparison', 'V', 'serialised'],
  ['new fragment in (parse, compare, swap)', 'V', 'inserted'],
  ['layout for the scroll anchor', 'V', 'send window.set_title'],
  ['next frame (paint)', 'V', 'frame'],
];

await startDriver();
try {
  const file = join(home, 'bench.md');
  writeFileSync(file, text);
  await withProgram(file, async (run) => {
    await until('the viewer to render', () => run.sync(
      "return document.getElementById('markdown-content').textContent.includes('Benchmark notes');"), 120000);
    await call('POST', `/session/${run.session}/timeouts`, { script: LONG });
    await run.openEditor();
    const totals = [];
    const painted = [];
    const steps = STEPS.map(() => []);
    for (let round = 1; round <= ROUNDS; ++round) {
      const marker = `Zq${round}x`;
      await run.switchTo(run.viewer);
      await slow(run, VIEWER_HOOKS);
      await run.switchTo(run.editor);
      await slow(run, EDITOR_HOOKS);
      await run.type(marker);
      await run.switchTo(run.viewer);
      await until('the viewer to show the change', () => run.sync(
        "return (window.__steps || []).some((s) => s[0] === 'frame');"), LONG);
      if (!(await run.sync(`return document.getElementById('markdown-content').textContent.includes(${JSON.stringify(marker)});`))) {
        throw new Error(`round ${round}: the viewer painted without the typed text`);
      }
      const viewer = await run.sync('return window.__steps;');
      await run.switchTo(run.editor);
      const editor = await run.sync('return window.__steps;');
      const keys = editor.filter((s) => s[0] === 'keydown');
      const lastKey = keys[keys.length - 1][1];
      const find = (w, what) => {
        const log = w === 'E' ? editor : viewer;
        const hit = log.find((s) => s[0] === what && s[1] >= lastKey);
        if (!hit) throw new Error(`round ${round}: no "${what}" after the last key`);
        return hit[1];
      };
      let previous = lastKey;
      STEPS.forEach(([, w, what], i) => {
        const t = find(w, what);
        steps[i].push(t - previous);
        previous = t;
      });
      // The text is in the document once the fragment is in; the paint comes with the frame.
      totals.push(find('V', 'inserted') - lastKey);
      painted.push(find('V', 'frame') - lastKey);
    }

    // The peer: the same fragment into a bare page of the same web view, laid out, then a frame.
    await run.switchTo(run.viewer);
    const bare = [];
    for (let r = 0; r < 3; ++r) {
      bare.push(await slow(run, `
        const html = document.getElementById('markdown-content').innerHTML;
        const frame = document.createElement('iframe');
        frame.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;border:0;background:#fff;z-index:5000';
        document.body.appendChild(frame);
        const doc = frame.contentDocument;
        doc.open(); doc.write('<!doctype html><html><body></body></html>'); doc.close();
        doc.body.offsetHeight;
        const t0 = performance.now();
        doc.body.innerHTML = html;
        const t1 = performance.now();
        const height = doc.documentElement.scrollHeight;
        const t2 = performance.now();
        frame.remove();
        return { parse: t1 - t0, layout: t2 - t1, height, bytes: html.length };`));
    }

    const total = median(totals);
    const html = bare[0].bytes;
    console.log(`1 MB Markdown (${(text.length / 1048576).toFixed(2)} MB, ${(html / 1048576).toFixed(2)} MB of HTML), last keystroke to the viewer, median of ${ROUNDS}:`);
    console.log(`  to the new text in the viewer's document: ${total.toFixed(0)} ms (${totals.map((t) => t.toFixed(0)).join(', ')}),`
      + ` ${(total - 700).toFixed(0)} ms above the 700 ms auto-save delay`);
    console.log(`  to the next frame (painted): ${median(painted).toFixed(0)} ms (${painted.map((t) => t.toFixed(0)).join(', ')})`);
    console.log('  step by step (median time since the step before):');
    STEPS.forEach(([label], i) => console.log(`    ${label.padEnd(46)} ${median(steps[i]).toFixed(0).padStart(7)} ms`));
    const parse = median(bare.map((b) => b.parse));
    const layout = median(bare.map((b) => b.layout));
    console.log(`  bare page peer (same fragment, no stylesheet, no script): parse ${parse.toFixed(0)} ms,`
      + ` layout ${layout.toFixed(0)} ms; viewer's insert + layout ${(median(steps[7]) + median(steps[8])).toFixed(0)} ms,`
      + ` ratio ${((median(steps[7]) + median(steps[8])) / (parse + layout)).toFixed(2)}`);
  });
} catch (error) {
  console.error('benchmark failed:', error);
  process.exitCode = 1;
} finally {
  stopDriver();
}

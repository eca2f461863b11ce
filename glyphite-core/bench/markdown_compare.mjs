// Markdown without fences, as whole processes side by side in one run: our markdown_to_html as a
// small program (read the file, write the HTML) against the `cmark-gfm -e table -e
// strikethrough -e tasklist` command, on a 5 MB document made from Markdown files of this
// repository and of the machine with their fenced blocks taken out. The runs alternate, so a
// change in the machine's load hits both alike; the figures are medians.
//
//   node markdown_compare.mjs PATH/TO/glyphite_markdown_bench [--quick]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const bench = process.argv[2];
const quick = process.argv.includes('--quick');
if (!bench) {
  console.error('usage: node markdown_compare.mjs PATH/TO/glyphite_markdown_bench [--quick]');
  process.exit(2);
}
const here = path.dirname(new URL(import.meta.url).pathname);
const repo = path.resolve(here, '../..');
const size = 5 * 1024 * 1024;

// Markdown files: the repository's own, then those the machine's documentation holds.
function markdownFiles(dir, out, depth = 0) {
  let entries;
  try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return out; }
  for (const e of entries.sort((a, b) => a.name.localeCompare(b.name))) {
    const p = path.join(dir, e.name);
    if (e.isDirectory() && depth < 6 && !['node_modules', '.git', '.deps'].includes(e.name) && !e.name.startsWith('build')) {
      markdownFiles(p, out, depth + 1);
    } else if (e.isFile() && e.name.endsWith('.md')) {
      out.push(p);
    }
  }
  return out;
}

// The text without its fenced code blocks (``` or ~~~, closed by a like fence at least as long).
function withoutFences(text) {
  const kept = [];
  let fence = null;
  for (const line of text.split('\n')) {
    const m = /^ {0,3}(`{3,}|~{3,})/.exec(line);
    if (fence) {
      if (m && m[1][0] === fence[0] && m[1].length >= fence.length && line.trim() === m[1]) fence = null;
      continue;
    }
    if (m) { fence = m[1]; continue; }
    kept.push(line);
  }
  return kept.join('\n');
}

const sources = [...markdownFiles(repo, []), ...markdownFiles('/usr/share/doc', [])];
let parts = sources.map((f) => withoutFences(fs.readFileSync(f, 'utf8'))).filter((t) => t.trim());
if (!parts.length) { console.error('no Markdown files found'); process.exit(1); }
let doc = '';
while (doc.length < size) for (const t of parts) { doc += t + '\n\n'; if (doc.length >= size) break; }
doc = doc.slice(0, doc.lastIndexOf('\n', size) + 1);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'markdown-compare-'));
const input = path.join(work, 'input.md');
fs.writeFileSync(input, doc);
const out = path.join(work, 'out.html');
const cmark = ['cmark-gfm', '-e', 'table', '-e', 'strikethrough', '-e', 'tasklist', input];
const ours = [bench, '--html', input];

function run(args) {
  const r = JSON.parse(execFileSync(bench, ['--run', out, ...args], { encoding: 'utf8' }));
  if (r.status !== 0) throw new Error(`${args[0]} ended with ${r.status}`);
  return r;
}

const runs = quick ? 5 : 21;
const results = { ours: [], cmark: [] };
run(ours); run(cmark);  // warm the page cache
for (let i = 0; i < runs; i++) {
  const order = i % 2 ? ['cmark', 'ours'] : ['ours', 'cmark'];
  for (const who of order) results[who].push(run(who === 'ours' ? ours : cmark));
}
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
const figures = (rs) => ({ wall: median(rs.map((r) => r.ms)), cpu: median(rs.map((r) => r.cpu_ms)),
  min: Math.min(...rs.map((r) => r.ms)), rss: Math.max(...rs.map((r) => r.maxrss_kb)) / 1024 });
const o = figures(results.ours);
const c = figures(results.cmark);

console.log(`Markdown without fences: ${(doc.length / 1048576).toFixed(1)} MB from ${sources.length} files, ` +
  `${runs} alternating runs each; load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
console.log('               wall (median)  wall (best)  cpu (median)  peak memory');
for (const [name, f] of [['ours', o], ['cmark-gfm', c]]) {
  console.log(`${name.padEnd(15)}${f.wall.toFixed(1).padStart(10)} ms${f.min.toFixed(1).padStart(10)} ms` +
    `${f.cpu.toFixed(1).padStart(11)} ms${f.rss.toFixed(1).padStart(10)} MB`);
}
console.log(`ours / cmark-gfm: wall ${(o.wall / c.wall).toFixed(2)}x (best ${(o.min / c.min).toFixed(2)}x), ` +
  `cpu ${(o.cpu / c.cpu).toFixed(2)}x, peak memory ${(o.rss / c.rss).toFixed(2)}x (goals: 1.1x wall, 1.3x memory)`);
fs.rmSync(work, { recursive: true, force: true });

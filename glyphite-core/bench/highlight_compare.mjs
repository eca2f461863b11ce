// Side-by-side highlighting benchmark: our highlighter, shiki and batcat on the same inputs,
// made here in a temporary folder (1 MB of Python, C++ and JavaScript, 4 MB of pretty JSON)
// and removed afterwards. Prints times, peak memory and ratios; never fails on a number.
//
//   node highlight_compare.mjs PATH/TO/glyphite_highlight_bench
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const bench = path.resolve(process.argv[2] ?? '');
if (!fs.existsSync(bench)) {
  console.error('usage: node highlight_compare.mjs PATH/TO/glyphite_highlight_bench');
  process.exit(2);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-highlight-bench-'));
const inputs = path.join(work, 'inputs');
fs.mkdirSync(inputs);

function repeatTo(parts, size) {
  const unit = parts.map((p) => fs.readFileSync(path.join(root, p), 'utf8')).join('\n');
  return unit.repeat(Math.ceil(size / unit.length));
}

const MB = 1 << 20;
const files = [
  { token: 'py', lang: 'python', name: 'bench.py',
    text: repeatTo(['glyphite-core/tests/data/highlight/sample.py'], MB) },
  { token: 'cpp', lang: 'cpp', name: 'bench.cpp',
    text: repeatTo(['glyphite-core/src/highlight/class_span_highlighter.cpp', 'glyphite-core/src/highlight/rule_compiler.cpp',
      'glyphite-core/tests/data/highlight/sample.cpp'], MB) },
  { token: 'js', lang: 'javascript', name: 'bench.js',
    text: repeatTo(['glyphite-core/tests/data/highlight/sample.js', 'glyphite-core/tools/pack-grammars.mjs',
      'glyphite-core/bench/highlight_compare.mjs'], MB) },
];
{
  // Real grammar documents, pretty-printed with two-space indentation.
  const docs = [];
  let size = 0;
  const names = fs.readdirSync(path.join(root, 'node_modules/tm-grammars/grammars')).sort();
  for (let i = 0; size < 4 * MB; i = (i + 1) % names.length) {
    const doc = JSON.parse(fs.readFileSync(path.join(root, 'node_modules/tm-grammars/grammars', names[i]), 'utf8'));
    docs.push(doc);
    size += JSON.stringify(doc, null, 2).length;
  }
  files.push({ token: 'json', lang: 'json', name: 'bench.json', text: JSON.stringify(docs, null, 2) + '\n' });
}
for (const f of files) {
  f.path = path.join(inputs, f.name);
  fs.writeFileSync(f.path, f.text);
}
const fence = path.join(work, 'fence.py');
fs.writeFileSync(fence, fs.readFileSync(path.join(root, 'glyphite-core/tests/data/highlight/sample.py'), 'utf8')
  .split('\n').slice(0, 20).join('\n') + '\n');

const shiki = path.join(here, 'highlight_shiki.mjs');
const out = path.join(work, 'out.json');

// Runs a command under our bench's --run, which reports wall time and the child's peak memory.
function measure(args) {
  const report = JSON.parse(execFileSync(bench, ['--run', out, ...args], { encoding: 'utf8' }));
  let inner = null;
  try { inner = JSON.parse(fs.readFileSync(out, 'utf8')); } catch { /* not every child reports */ }
  return { wall: report.ms, rss: report.maxrss_kb, status: report.status, inner };
}
function best(runs, pick) { return Math.min(...runs.map(pick)); }
function times(n, fn) { return Array.from({ length: n }, fn); }

console.log(`inputs: ${files.map((f) => `${f.name} ${(f.text.length / MB).toFixed(2)} MB`).join(', ')}`);

// Ours: Google Benchmark over the input folder, then one process per input for peak memory.
const gbench = JSON.parse(execFileSync(bench, ['--benchmark_format=json'], {
  encoding: 'utf8', env: { ...process.env, HIGHLIGHT_BENCH_INPUTS: inputs }, maxBuffer: 64 * MB,
}));
const rows = [];
for (const f of files) {
  const entry = gbench.benchmarks.find((b) => b.name.startsWith(`highlight/${f.name}`));
  const ours = { ms: entry.real_time, rss: measure([bench, '--once', f.path, f.token]).rss };
  const shikiRuns = times(2, () => measure(['node', shiki, f.path, f.lang]));
  const shikiResult = { ms: best(shikiRuns, (r) => r.inner.ms), rss: best(shikiRuns, (r) => r.rss) };
  const batRuns = times(3, () => measure(['batcat', '--color=always', '--paging=never', '--style=plain', f.path]));
  const bat = { ms: best(batRuns, (r) => r.wall), rss: best(batRuns, (r) => r.rss) };
  rows.push({ f, ours, shiki: shikiResult, bat });
}

const firstOurs = times(7, () => measure([bench, '--first-use', fence, 'py']));
const firstShiki = times(3, () => measure(['node', shiki, fence, 'python', '--first-use']));
const firstBat = times(5, () => measure(['batcat', '--color=always', '--paging=never', '--style=plain', fence]));

const fmt = (ms) => `${ms.toFixed(1)} ms`;
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
console.log('\nhighlighting to HTML (best run; shiki: in-process after warm-up; batcat: whole process)');
console.log('input       ours        shiki       batcat      shiki/ours  batcat/ours  peak memory ours/shiki/batcat');
for (const { f, ours, shiki: s, bat } of rows) {
  console.log(`${f.name.padEnd(11)} ${fmt(ours.ms).padEnd(11)} ${fmt(s.ms).padEnd(11)} ${fmt(bat.ms).padEnd(11)} ` +
    `${(s.ms / ours.ms).toFixed(2).padEnd(11)} ${(bat.ms / ours.ms).toFixed(2).padEnd(12)} ` +
    `${mb(ours.rss)} / ${mb(s.rss)} / ${mb(bat.rss)}`);
}
console.log('\nfresh process: first use of the grammar set + one 20-line Python fence');
console.log(`ours:   ${fmt(best(firstOurs, (r) => r.inner.ms))} inside the process, ${fmt(best(firstOurs, (r) => r.wall))} whole process, ` +
  `peak ${mb(best(firstOurs, (r) => r.rss))}`);
console.log(`shiki:  ${fmt(best(firstShiki, (r) => r.inner.ms))} inside the process, ${fmt(best(firstShiki, (r) => r.wall))} whole process`);
console.log(`batcat: ${fmt(best(firstBat, (r) => r.wall))} whole process`);

fs.rmSync(work, { recursive: true, force: true });

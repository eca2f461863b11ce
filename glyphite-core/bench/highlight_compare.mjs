// Side-by-side highlighting benchmark: our highlighter, shiki and batcat on the same inputs, made
// here in a temporary folder from files found on this machine and removed afterwards.
//
// Whole processes (hyperfine, one run for all three, so machine load hits each alike): our small
// program that reads a file and writes the class-span HTML, `node` with shiki doing the same, and
// batcat writing terminal colours. Then the in-process figures (highlighting only, the grammar
// compiled) and each program's peak memory. Prints ratios; never fails on a number.
//
//   node highlight_compare.mjs PATH/TO/glyphite_highlight_bench [--quick]
//   node highlight_compare.mjs --make-inputs DIR    only write the inputs, for profiling
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const makeOnly = process.argv[2] === '--make-inputs';
const bench = path.resolve(process.argv[2] ?? '');
const quick = process.argv.includes('--quick');
if (!makeOnly && !fs.existsSync(bench)) {
  console.error('usage: node highlight_compare.mjs PATH/TO/glyphite_highlight_bench [--quick]');
  process.exit(2);
}

const MB = 1 << 20;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-highlight-bench-'));
const inputs = makeOnly ? path.resolve(process.argv[3]) : path.join(work, 'inputs');
fs.mkdirSync(inputs, { recursive: true });

// Every file under `dir` whose name passes `accept`, in a stable order.
function walk(dir, accept, found = []) {
  let entries = [];
  try { entries = fs.readdirSync(dir, { withFileTypes: true }); } catch { return found; }
  entries.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const e of entries) {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) walk(p, accept, found);
    else if (e.isFile() && accept(p)) found.push(p);
  }
  return found;
}

// Real source files concatenated up to `size`; files with very long lines are skipped, since
// those are measured on their own below.
function gather(dirs, accept, size) {
  let text = '';
  for (const dir of dirs) {
    for (const file of walk(dir, accept)) {
      if (text.length >= size) return text;
      let body;
      try { body = fs.readFileSync(file, 'utf8'); } catch { continue; }
      if (body.includes('\uFFFD') || body.split('\n').some((l) => l.length > 400)) continue;
      text += body.endsWith('\n') ? body : body + '\n';
    }
  }
  return text;
}

// `size` characters of the longest line of `file`, from just after the first `stop` at or past
// `skip`, cut after the last `stop`.
function longLine(file, size, stop, skip = 0) {
  const line = fs.readFileSync(file, 'utf8').split(/\r?\n/).reduce((a, b) => (b.length > a.length ? b : a), '');
  const from = skip ? line.indexOf(stop, skip) + 1 : 0;
  const cut = line.slice(from, from + size);
  return cut.slice(0, cut.lastIndexOf(stop) + 1) + '\n';
}

const nm = path.join(root, 'node_modules');
const files = [
  { token: 'py', lang: 'python', name: 'python.py',
    text: gather(['/usr/lib/python3/dist-packages'], (p) => p.endsWith('.py'), MB) },
  { token: 'cpp', lang: 'cpp', name: 'cpp.cpp',
    text: gather(['/usr/include/c++'], (p) => /\/bits\/[^/]+\.h$/.test(p), MB) },
  { token: 'js', lang: 'javascript', name: 'javascript.js',
    text: gather([path.join(nm, 'playwright-core/lib'), nm], (p) => p.endsWith('.js') && !p.includes('/vite/'), MB) },
];
{
  // Real grammar documents, pretty-printed with two-space indentation.
  const docs = [];
  let size = 0;
  const dir = path.join(nm, 'tm-grammars/grammars');
  const names = fs.readdirSync(dir).sort();
  for (let i = 0; size < 4.4 * MB; i = (i + 1) % names.length) {
    const doc = JSON.parse(fs.readFileSync(path.join(dir, names[i]), 'utf8'));
    docs.push(doc);
    size += JSON.stringify(doc, null, 2).length;
  }
  files.push({ token: 'json', lang: 'json', name: 'json.json', text: JSON.stringify(docs, null, 2) + '\n' });
}
const vite = path.join(nm, 'playwright-core/lib/vite');
const minJs = walk(vite, (p) => p.endsWith('.js')).find((p) => fs.statSync(p).size > 150000);
const minCss = walk(vite, (p) => p.endsWith('.css')).find((p) => fs.statSync(p).size > 50000);
if (minJs) files.push({ token: 'js', lang: 'javascript', name: 'minified.js', text: longLine(minJs, 100000, ';') });
if (minCss) files.push({ token: 'css', lang: 'css', name: 'minified.css', text: longLine(minCss, 15000, '}', 20000) });
for (const f of files) {
  f.path = path.join(inputs, f.name);
  fs.writeFileSync(f.path, f.text);
}
if (makeOnly) {
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(0);
}

const shiki = path.join(here, 'highlight_shiki.mjs');
const out = path.join(work, 'out.txt');
const quote = (s) => `'${s.replaceAll("'", "'\\''")}'`;

// A command's wall time and peak memory, through our bench's --run (wait4 reports the child's
// peak resident size).
function measure(args) {
  const report = JSON.parse(execFileSync(bench, ['--run', out, ...args], { encoding: 'utf8' }));
  let inner = null;
  try { inner = JSON.parse(fs.readFileSync(out, 'utf8')); } catch { /* not every child reports */ }
  return { wall: report.ms, rss: report.maxrss_kb, inner };
}
const best = (runs, pick) => Math.min(...runs.map(pick));
const times = (n, fn) => Array.from({ length: n }, fn);

const fmt = (ms) => `${ms.toFixed(ms < 10 ? 2 : 1)} ms`.padEnd(11);
const mb = (kb) => `${(kb / 1024).toFixed(0)} MB`;
const ratio = (x) => x.toFixed(2).padEnd(9);

console.log(`inputs: ${files.map((f) => `${f.name} ${(f.text.length / 1024).toFixed(0)} KB`).join(', ')}`);
console.log(`load average before: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);

// Wall time is what a user waits; processor time (user + system) is printed beside it because a
// machine shared with other work stretches wall times far more than the processor time spent.
console.log('\nwhole processes, one hyperfine run per input (means; wall time, then processor time)');
console.log('input         ours       shiki      batcat     ours/shiki ours/bat  | cpu: ours  shiki      batcat     ' +
  'ours/shiki ours/bat  | peak memory ours/shiki/batcat');
const runs = quick ? 3 : 10;
for (const f of files) {
  const json = path.join(work, 'hyperfine.json');
  const commands = [
    `${quote(bench)} --html ${quote(f.path)} ${f.token}`,
    `node ${quote(shiki)} ${quote(f.path)} ${f.lang} --html`,
    `batcat --color=always --paging=never --style=plain ${quote(f.path)}`,
  ];
  execFileSync('hyperfine', ['--style', 'none', '--warmup', '1', '--runs', String(runs), '--output', 'null',
    '--export-json', json, ...commands], { stdio: 'ignore' });
  const results = JSON.parse(fs.readFileSync(json, 'utf8')).results;
  const [ours, s, bat] = results.map((r) => r.mean * 1000);
  const [cOurs, cShiki, cBat] = results.map((r) => (r.user + r.system) * 1000);
  const rss = [
    measure([bench, '--html', f.path, f.token]).rss,
    measure(['node', shiki, f.path, f.lang, '--html']).rss,
    measure(['batcat', '--color=always', '--paging=never', '--style=plain', f.path]).rss,
  ];
  console.log(`${f.name.padEnd(13)} ${fmt(ours)}${fmt(s)}${fmt(bat)}${ratio(ours / s)} ${ratio(ours / bat)} | ` +
    `${fmt(cOurs)}${fmt(cShiki)}${fmt(cBat)}${ratio(cOurs / cShiki)} ${ratio(cOurs / cBat)} | ${rss.map(mb).join(' / ')}`);
}

console.log('\nin process: highlighting only, grammar compiled (ours: Google Benchmark; shiki: after warm-up)');
console.log('input         ours       shiki      ours/shiki');
const gbench = JSON.parse(execFileSync(bench, ['--benchmark_format=json', `--benchmark_min_time=${quick ? 0.2 : 1}`], {
  encoding: 'utf8', env: { ...process.env, HIGHLIGHT_BENCH_INPUTS: inputs }, maxBuffer: 64 * MB,
}));
for (const f of files) {
  const entry = gbench.benchmarks.find((b) => b.name.startsWith(`highlight/${f.name}`));
  const s = best(times(2, () => measure(['node', shiki, f.path, f.lang])), (r) => r.inner.ms);
  console.log(`${f.name.padEnd(13)} ${fmt(entry.real_time)}${fmt(s)}${ratio(entry.real_time / s)}`);
}

console.log('\ninputs that once hung a viewer (each must stay well under a second)');
for (const b of gbench.benchmarks.filter((x) => x.name.startsWith('bounded/'))) {
  console.log(`${b.name.slice(8).padEnd(50)} ${fmt(b.real_time)}`);
}

const fence = path.join(work, 'fence.py');
fs.writeFileSync(fence, files[0].text.split('\n').slice(0, 20).join('\n') + '\n');
const firstOurs = times(5, () => measure([bench, '--first-use', fence, 'py']));
const firstShiki = times(3, () => measure(['node', shiki, fence, 'python', '--first-use']));
console.log('\nfresh process: first use of the grammar set + one 20-line Python fence');
console.log(`ours:   ${fmt(best(firstOurs, (r) => r.inner.ms))}inside the process, ` +
  `${fmt(best(firstOurs, (r) => r.wall))}whole process, peak ${mb(best(firstOurs, (r) => r.rss))}`);
console.log(`shiki:  ${fmt(best(firstShiki, (r) => r.inner.ms))}inside the process, ` +
  `${fmt(best(firstShiki, (r) => r.wall))}whole process`);
console.log(`load average after: ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}`);

fs.rmSync(work, { recursive: true, force: true });

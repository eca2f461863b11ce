// Growth of highlighting cost with the size of the input, for every grammar of the set, beside
// the reference TextMate engine in the same run. Each case is one Markdown fence of a grammar's
// language holding text of one shape at 4, 16 and 64 KB; our time is the whole Markdown job as
// a program (glyphite_markdown_bench --html, median of three), the peers' are shiki writing the
// HTML (no time limit, no line length limit) and vscode-textmate tokenizing the lines, each as a
// whole process with a time cap. Prints every case's times and growth exponents (log4 of the
// 16 -> 64 KB ratio: 1 is linear, 2 quadratic); never fails on a number.
//
//   node highlight_sweep.mjs PATH/TO/glyphite_markdown_bench [--grammars a,b] [--shapes s,t]
//        [--sizes 4,16,64] [--no-peers] [--cap SECONDS] [--runs N] [--over MS]
//   node highlight_sweep.mjs --textmate SCOPE FILE    (internal: one vscode-textmate run)
//
// --over MS prints only the cases whose time at the largest size is above MS.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const manifestPath = path.join(here, '../data/grammars.json');
const grammarDir = path.join(root, 'node_modules/tm-grammars/grammars');
const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));

if (process.argv[2] === '--textmate') {
  await runTextmate(process.argv[3], process.argv[4]);
  process.exit(0);
}

// The reference engine over one file, line by line with the state carried, no time limit.
async function runTextmate(scope, file) {
  const require = createRequire(import.meta.url);
  const vsctm = require('vscode-textmate');
  const oniguruma = require('vscode-oniguruma');
  const byScope = new Map();
  for (const name of [...manifest.grammars.map((g) => g.grammar), ...(manifest.support ?? [])]) {
    if (!name) continue;
    const raw = JSON.parse(fs.readFileSync(path.join(grammarDir, `${name}.json`), 'utf8'));
    byScope.set(raw.scopeName, raw);
  }
  const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm')).buffer;
  await oniguruma.loadWASM(wasm);
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (name) => byScope.get(name) ?? null,
  });
  const grammar = await registry.loadGrammar(scope);
  let state = vsctm.INITIAL;
  let tokens = 0;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const result = grammar.tokenizeLine(line, state, 0);
    tokens += result.tokens.length;
    state = result.ruleStack;
  }
  process.stdout.write(`${tokens}\n`);
}

const args = process.argv.slice(2);
const bench = args[0] && !args[0].startsWith('--') ? path.resolve(args[0]) : null;
if (!bench || !fs.existsSync(bench)) {
  console.error('usage: node highlight_sweep.mjs PATH/TO/glyphite_markdown_bench [options]');
  process.exit(2);
}
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
};
const list = (name) => option(name, null)?.split(',').filter(Boolean) ?? null;
const onlyGrammars = list('--grammars');
const onlyShapes = list('--shapes');
const sizes = (list('--sizes') ?? ['4', '16', '64']).map(Number);
const peers = !args.includes('--no-peers');
const capSeconds = Number(option('--cap', '30'));
const runs = Number(option('--runs', '3'));
const over = Number(option('--over', '-1'));

// ---- the inputs -----------------------------------------------------------------------------

const samples = path.join(here, '../tests/data/highlight');
const sampleFor = {
  c: 'sample.c', cpp: 'sample.cpp', csharp: 'sample.cs', css: 'sample.css', go: 'sample.go', html: 'sample.html',
  java: 'sample.java', javascript: 'sample.js', json: 'sample.json', lua: 'sample.lua', markdown: 'sample.md',
  php: 'sample.php', python: 'sample.py', ruby: 'sample.rb', rust: 'sample.rs', shellscript: 'sample.sh',
  sql: 'sample.sql', typescript: 'sample.ts', yaml: 'sample.yaml',
};
// Text of a grammar's own kind where the tests have no sample file for it.
const ownText = {
  asm: 'section .text\nglobal _start\n_start:\n    mov eax, 4          ; write\n    mov ebx, 1\n' +
    '    lea ecx, [msg + 2*esi]\n    int 0x80\n.loop: dec ecx\n    jnz .loop\nmsg db "hello", 10, 0\n',
  'fortran-free-form': 'program demo\n  implicit none\n  integer :: i, n = 10\n  real(8) :: x(10)\n' +
    '  do i = 1, n\n    x(i) = sqrt(real(i)) * 2.0d0 ! root\n  end do\n  print *, "sum", sum(x)\nend program demo\n',
  groovy: 'def greet(String name) {\n    println "Hello, ${name}!"\n}\nclass A { int x = 1; List<String> l = [] }\n' +
    'task build(type: Copy) { from "src"; into "out" }\n',
  scala: 'object Main extends App {\n  case class P(x: Int, y: String)\n  val xs = List(1, 2, 3).map(_ * 2)\n' +
    '  def f[A](a: A): Option[A] = Some(a)\n  println(s"xs = $xs ${xs.size}")\n}\n',
  fsharp: 'let rec fib n = if n < 2 then n else fib (n - 1) + fib (n - 2)\ntype P = { X: int; Y: string }\n' +
    'let xs = [ for i in 1 .. 10 -> i * i ] |> List.map (fun x -> x + 1)\nprintfn "%d %s" 1 "a" // done\n',
  toml: '[package]\nname = "demo"\nversion = "0.1.0"\n[dependencies]\nserde = { version = "1", features = ["derive"] }\n' +
    'list = [1, 2, 3]\ndate = 1979-05-27T07:32:00Z\n',
  powershell: 'function Get-Thing($Name) {\n  $x = @{ a = 1; b = "two" }\n  if ($Name -eq "x") { Write-Host "hi $Name" }\n' +
    '  Get-ChildItem -Path . | Where-Object { $_.Length -gt 1kb }\n}\n',
  swift: 'struct P: Codable { let x: Int; var y: String? }\nfunc f<T>(_ a: T) -> [T] { return [a] }\n' +
    'let s = "value \\(p.x)"\nguard let y = p.y else { return }\n',
  svelte: '<script>\n  let count = 0;\n  $: doubled = count * 2;\n</script>\n<button on:click={() => count++}>\n' +
    '  {count} {#if doubled > 2}big{/if}\n</button>\n<style>button { color: red; }</style>\n',
  kotlin: 'fun main(args: Array<String>) {\n    val xs = listOf(1, 2, 3).map { it * 2 }\n    println("xs = $xs ${xs.size}")\n}\n',
  haskell: 'module Main where\nmain :: IO ()\nmain = do\n  let xs = [x * 2 | x <- [1..10]]\n  print (sum xs) -- total\n',
};
const mixed = '# comment // comment -- comment ; comment % comment\n' +
  '/* block */ <!-- markup --> (* ml *) {- hs -} #| lisp |#\n' +
  'def main(argv) { let x = "str\\n" + \'c\' + `t ${x}`; return [1, 2.5e3, 0x1F]; }\n' +
  'key: value\n  - item: [a, b]\n[section]\nSELECT * FROM t WHERE a = \'b\';\n';

function grammarText(name) {
  if (sampleFor[name]) return fs.readFileSync(path.join(samples, sampleFor[name]), 'utf8');
  return ownText[name] ?? mixed;
}

// The literal text that a begin pattern's every match starts with, when it spells one out.
function literalPrefix(source) {
  let s = source.replace(/^(\(\?[:=i]|\(|\\b|\^|\\G|\\s\*|\\s\+|\(\?<=[^)]*\))+/, '');
  let out = '';
  for (let i = 0; i < s.length; ++i) {
    const c = s[i];
    if (c === '\\') {
      const n = s[i + 1];
      if (n && /[^\w\s]/.test(n)) { out += n; ++i; continue; }
      break;
    }
    if ('.[](){}*+?|^$'.includes(c)) {
      if ('*?{'.includes(c)) out = out.slice(0, -1);
      break;
    }
    out += c;
  }
  return out;
}

function beginOpeners(name) {
  const raw = JSON.parse(fs.readFileSync(path.join(grammarDir, `${name}.json`), 'utf8'));
  const found = new Set();
  const visit = (node) => {
    if (!node || typeof node !== 'object') return;
    if (typeof node.begin === 'string') {
      const p = literalPrefix(node.begin);
      if (p && p.length <= 12 && !/[\n\r]/.test(p)) found.add(p);
    }
    for (const v of Object.values(node)) visit(v);
  };
  visit(raw);
  const openers = [...found].slice(0, 48);
  return openers.length ? openers : ['(', '[', '{', '"'];
}

const repeatTo = (unit, size) => unit.repeat(Math.ceil(size / unit.length)).slice(0, size);
const oneLine = (unit, size) => repeatTo(unit, size).replace(/\n/g, ' ') + '\n';
const words = ['alpha', 'beta', 'gamma', 'delta', 'value', 'item', 'count', 'name'];

const shapes = {
  text: (g, size) => {
    const text = grammarText(g.grammar);
    return repeatTo(text.endsWith('\n') ? text : text + '\n', size).replace(/[^\n]*$/, '');
  },
  openers: (g, size) => oneLine(beginOpeners(g.grammar).join(' ') + ' ', size),
  string: (g, size) => '"' + oneLine(words.join(' ') + ' ', size),
  comment: (g, size) => oneLine('/* (* {- <!-- #| ', 17) .trimEnd() + ' ' + oneLine(words.join(' ') + ' ', size),
  interpolation: (g, size) => '"' + oneLine('${a} #{b} $(c) {d} \\(e) ', size),
  identifier: (g, size) => oneLine('abcdefghijklmnopqrstuvwxyz', size),
  words: (g, size) => oneLine(words.join(' ') + ' ', size),
  'short lines': (g, size) => repeatTo('a b\nx = 1\nf(y)\n; c\nend\n', size).replace(/[^\n]*$/, ''),
};

const fence = '~~~~~~~~';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-highlight-sweep-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// ---- timing ---------------------------------------------------------------------------------

function timed(command, argv, cap) {
  const start = process.hrtime.bigint();
  const r = spawnSync(command, argv, { stdio: ['ignore', 'ignore', 'ignore'], timeout: cap * 1000, killSignal: 'SIGKILL' });
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (r.error?.code === 'ETIMEDOUT' || r.signal) return Infinity;
  return r.status === 0 ? ms : NaN;
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const show = (ms) => (ms === Infinity ? `>${capSeconds}s` : Number.isNaN(ms) ? 'fail' : ms >= 1000
  ? `${(ms / 1000).toFixed(2)}s` : `${ms.toFixed(0)}ms`).padStart(8);
const growth = (a, b) => (a > 0 && Number.isFinite(a) && Number.isFinite(b) ? Math.log(b / a) / Math.log(4) : NaN);
const showGrowth = (x) => (Number.isNaN(x) ? '    -' : x.toFixed(2).padStart(5));

const shiki = path.join(here, 'highlight_shiki.mjs');
const self = fileURLToPath(import.meta.url);
const grammars = manifest.grammars.filter((g) => g.grammar && (!onlyGrammars || onlyGrammars.includes(g.grammar)));
const shapeNames = Object.keys(shapes).filter((s) => !onlyShapes || onlyShapes.includes(s));
const scopeOf = (name) => JSON.parse(fs.readFileSync(path.join(grammarDir, `${name}.json`), 'utf8')).scopeName;

console.log(`${grammars.length} grammars x ${shapeNames.length} shapes at ${sizes.join(', ')} KB; ` +
  `load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
const header = ['grammar, shape'.padEnd(34), ...sizes.map((s) => `ours ${s}K`.padStart(8))];
if (peers) header.push(...sizes.map((s) => `shiki${s}K`.padStart(8)), ...sizes.map((s) => `vtm ${s}K`.padStart(8)));
header.push('  ours^', ...(peers ? ['  shiki^', '  vtm^'] : []));
console.log(header.join(' '));

const rows = [];
for (const g of grammars) {
  const scope = scopeOf(g.grammar);
  const token = g.tokens[0];
  for (const shape of shapeNames) {
    const ours = [];
    const shikiMs = [];
    const vtm = [];
    for (const kb of sizes) {
      const code = shapes[shape](g, kb * 1024);
      const codeFile = path.join(work, 'code.txt');
      const mdFile = path.join(work, 'doc.md');
      fs.writeFileSync(codeFile, code);
      fs.writeFileSync(mdFile, `${fence}${token}\n${code}${fence}\n`);
      ours.push(median(Array.from({ length: runs }, () => timed(bench, ['--html', mdFile], capSeconds))));
      if (peers) {
        shikiMs.push(timed('node', [shiki, codeFile, g.grammar, '--html'], capSeconds));
        vtm.push(timed('node', [self, '--textmate', scope, codeFile], capSeconds));
      }
    }
    const n = sizes.length;
    const row = [`${g.grammar}, ${shape}`.padEnd(34), ...ours.map(show)];
    if (peers) row.push(...shikiMs.map(show), ...vtm.map(show));
    row.push('  ' + showGrowth(growth(ours[n - 2], ours[n - 1])));
    if (peers) row.push('   ' + showGrowth(growth(shikiMs[n - 2], shikiMs[n - 1])),
      '  ' + showGrowth(growth(vtm[n - 2], vtm[n - 1])));
    rows.push({ row, worst: ours[n - 1] });
    if (over < 0 || ours[n - 1] > over) console.log(row.join(' '));
  }
}
const slow = rows.filter((r) => r.worst > 500);
console.log(`\n${slow.length} of ${rows.length} cases above 0.5 s at ${sizes[sizes.length - 1]} KB`);

// Tokenizes files with the reference TextMate engine (vscode-textmate on vscode-oniguruma)
// over the same grammars the library packs, and prints one JSON array per line:
// [[text, [scope, ...]], ...], the newline left out. Each file's lines end with "#end".
//
//   node highlight_reference.mjs MANIFEST GRAMMAR_DIR SCOPE FILE [SCOPE FILE ...]
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const [manifestPath, grammarDir, ...jobs] = process.argv.slice(2);
const manifest = JSON.parse(fs.readFileSync(manifestPath, 'utf8'));

const byScope = new Map();
for (const name of [...manifest.grammars.map((g) => g.grammar), ...(manifest.support ?? [])]) {
  if (!name) continue;
  const raw = JSON.parse(fs.readFileSync(path.join(grammarDir, `${name}.json`), 'utf8'));
  byScope.set(raw.scopeName, raw);
}
byScope.set('text.plain', { scopeName: 'text.plain', patterns: [] });

const wasm = fs.readFileSync(path.join(path.dirname(require.resolve('vscode-oniguruma')), 'onig.wasm')).buffer;
await oniguruma.loadWASM(wasm);

const registry = new vsctm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (s) => new oniguruma.OnigString(s),
  }),
  loadGrammar: async (name) => byScope.get(name) ?? null,
});

const out = [];
for (let j = 0; j + 1 < jobs.length; j += 2) {
  const grammar = await registry.loadGrammar(jobs[j]);
  const text = fs.readFileSync(jobs[j + 1], 'utf8');
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  let state = vsctm.INITIAL;
  for (const rawLine of lines) {
    const line = rawLine.endsWith('\r') ? rawLine.slice(0, -1) : rawLine;
    const result = grammar.tokenizeLine(line, state);
    const pieces = [];
    for (const token of result.tokens) {
      const piece = line.substring(token.startIndex, Math.min(token.endIndex, line.length));
      if (piece === '') continue;
      pieces.push([piece, token.scopes.filter((s) => s !== '')]);
    }
    out.push(JSON.stringify(pieces));
    state = result.ruleStack;
  }
  out.push('#end');
}
process.stdout.write(out.join('\n') + '\n');

// The peer for the highlighting benchmark: shiki (vscode-textmate on Oniguruma WASM).
//
//   node highlight_shiki.mjs FILE LANG [--first-use | --html]
// Prints {"ms": …}: with --first-use the whole cost from creating the highlighter to the HTML,
// otherwise one highlighting of the file after the grammar is loaded and warmed up. With --html
// it is the whole job as a program, writing the HTML to stdout, to be timed from outside.
import fs from 'node:fs';
import { createHighlighter } from 'shiki';

const [file, lang, mode] = process.argv.slice(2);
const code = fs.readFileSync(file, 'utf8');
// Every line highlighted whole, as ours is: by default shiki stops a line after 500 ms and
// leaves its rest plain, which on a long minified line is most of it.
const options = { lang, theme: 'github-light', tokenizeMaxLineLength: 0, tokenizeTimeLimit: 0 };

if (mode === '--html') {
  const highlighter = await createHighlighter({ themes: ['github-light'], langs: [lang] });
  process.stdout.write(highlighter.codeToHtml(code, options));
} else if (mode === '--first-use') {
  const start = performance.now();
  const highlighter = await createHighlighter({ themes: ['github-light'], langs: [lang] });
  const html = highlighter.codeToHtml(code, options);
  const ms = performance.now() - start;
  console.log(JSON.stringify({ ms, bytes: html.length }));
} else {
  const highlighter = await createHighlighter({ themes: ['github-light'], langs: [lang] });
  highlighter.codeToHtml(code.slice(0, 20000), options);  // compile the patterns first
  const start = performance.now();
  const html = highlighter.codeToHtml(code, options);
  const ms = performance.now() - start;
  console.log(JSON.stringify({ ms, bytes: html.length }));
}

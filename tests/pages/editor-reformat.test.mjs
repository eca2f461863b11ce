// Where the editor's caret goes when a save re-formats JSON (src/editor-reformat.js), run
// directly in Node: the editor's own tests drive a few carets through a save; these walk every
// position of a text and the case where sorting the keys rewrites a run in the middle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { placesAfterReformat } from '../../src/editor-reformat.js';

const isSpace = (c) => c === ' ' || c === '\n' || c === '\r' || c === '\t';
const marksBefore = (text, position) => [...text.slice(0, position)].filter((c) => !isSpace(c)).length;

test('white space alone changes: every position keeps the characters before it', () => {
  const typed = '{"alpha":[1, 2,{"beta" :"x y"}],\n\t"gamma":null }';
  const formatted = JSON.stringify(JSON.parse(typed), null, 2);
  const place = placesAfterReformat(typed, formatted);
  for (let at = 0; at <= typed.length; at += 1) {
    const to = place(at);
    assert.ok(to >= 0 && to <= formatted.length, `position ${at} maps into the text`);
    assert.equal(marksBefore(formatted, to), marksBefore(typed, at), `position ${at}`);
    // Between white space and a character, the caret goes with that character.
    if (at > 0 && isSpace(typed[at - 1]) && at < typed.length && !isSpace(typed[at])) {
      assert.equal(formatted[to], typed[at], `position ${at} stays before ${typed[at]}`);
    }
  }
});

test('sorted keys: the run that changed keeps the caret at its place among the characters', () => {
  const typed = '{"b": 1, "a": 2}';
  const formatted = '{\n  "a": 2,\n  "b": 1\n}';
  const place = placesAfterReformat(typed, formatted);
  const marked = (text, at) => text.slice(0, at) + '‸' + text.slice(at);
  const rows = [
    // [caret in the typed text, where it lands]
    ['‸{"b": 1, "a": 2}', '‸{\n  "a": 2,\n  "b": 1\n}'],
    ['{‸"b": 1, "a": 2}', '{‸\n  "a": 2,\n  "b": 1\n}'],
    ['{"b‸": 1, "a": 2}', '{\n  "a‸": 2,\n  "b": 1\n}'],
    ['{"b": 1, ‸"a": 2}', '{\n  "a": 2,\n  ‸"b": 1\n}'],
    ['{"b": 1, "a": 2‸}', '{\n  "a": 2,\n  "b": 1‸\n}'],
    ['{"b": 1, "a": 2}‸', '{\n  "a": 2,\n  "b": 1\n}‸'],
  ];
  for (const [from, expected] of rows) {
    assert.equal(marked(formatted, place(from.indexOf('‸'))), expected, from);
  }
});

test('a text that formats to nothing puts the caret at its start', () => {
  assert.equal(placesAfterReformat('  \n', '')(2), 0);
  assert.equal(placesAfterReformat('', '{}')(0), 0);
});

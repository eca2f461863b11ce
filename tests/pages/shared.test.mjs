// The search and the match walk that both pages share (src/shared.js), run directly in Node:
// the pages' own tests drive them through the overlay; these pin the offsets where case folding
// changes a text's length, which no page fixture reaches.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { countText, findOccurrences, isBlankQuery, nextIndex, previousIndex } from '../../src/shared.js';

const spans = (text, query) => findOccurrences(text, query).map(({ start, end }) => text.slice(start, end));

test('occurrences: overlapping, case-insensitive, offsets into the text itself', () => {
  const cases = [
    // [text, query, expected offsets]
    ['aaaa', 'aa', [[0, 2], [1, 3], [2, 4]]],
    ['Foo FOO foo', 'foo', [[0, 3], [4, 7], [8, 11]]],
    ['no match here', 'xyz', []],
    ['', 'a', []],
    ['abc', '', []],
    // "İ" lower-cases to two units: the hit after it must still select "ab" of the text.
    ['İab', 'ab', [[1, 3]]],
    // A hit on the folded form of "İ" selects the whole character, once.
    ['xİy', 'i', [[1, 2]]],
    // Astral characters keep their two units together.
    ['😀a😀a', 'a', [[2, 3], [5, 6]]],
  ];
  for (const [text, query, expected] of cases) {
    assert.deepEqual(findOccurrences(text, query).map((m) => [m.start, m.end]), expected, `${query} in ${text}`);
  }
  assert.deepEqual(spans('İab İAB', 'ab'), ['ab', 'AB']);
});

test('walking the matches wraps both ways, and the count reads position/total', () => {
  assert.deepEqual([0, 1, 2].map((i) => nextIndex(i, 3)), [1, 2, 0]);
  assert.deepEqual([-1, 0, 1, 2].map((i) => previousIndex(i, 3)), [2, 2, 0, 1]);
  assert.equal(countText(1, 5), '2/5');
  assert.equal(countText(-1, 0), '');
  for (const blank of ['', '   ', '\t\n', undefined]) assert.equal(isBlankQuery(blank), true, JSON.stringify(blank));
  assert.equal(isBlankQuery(' a '), false);
});

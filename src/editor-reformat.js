// Where the caret and the selection go when a JSON text is re-formatted on save: the same place
// among the characters that are not white space. A pure function of the two texts, so that it
// can be tested on its own.

// Re-formatting JSON changes white space only (keys already in order) or also a run in the middle
// (keys sorted, numbers or escapes rewritten). A position is kept by the characters that are not
// white space around it: it follows the same character before it, or, when it stands between
// white space and a character, that character after it. Characters past the changed run are
// counted from the end. Gives the function from a position in `before` to one in `after`.
export function placesAfterReformat(before, after) {
  const isSpace = (c) => c === 32 || c === 10 || c === 13 || c === 9;
  const marks = (text) => {
    const at = [];
    for (let i = 0; i < text.length; i += 1) if (!isSpace(text.charCodeAt(i))) at.push(i);
    return at;
  };
  const old = marks(before);
  const now = marks(after);
  let head = 0;
  const shorter = Math.min(old.length, now.length);
  while (head < shorter && before.charCodeAt(old[head]) === after.charCodeAt(now[head])) head += 1;
  let tail = 0;
  while (tail < shorter - head &&
         before.charCodeAt(old[old.length - 1 - tail]) === after.charCodeAt(now[now.length - 1 - tail])) tail += 1;
  const counterpart = (i) => {
    if (i >= old.length - tail) return i + now.length - old.length;
    return Math.max(0, Math.min(i, now.length - tail - 1));
  };
  return (position) => {
    let low = 0;  // becomes the number of marks before the position
    let high = old.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (old[middle] < position) low = middle + 1; else high = middle;
    }
    const stickToNext = position > 0 && isSpace(before.charCodeAt(position - 1)) && low < old.length &&
      old[low] === position;
    if (now.length === 0) return 0;
    if (stickToNext) return now[counterpart(low)];
    if (low === 0) return 0;
    return now[counterpart(low - 1)] + 1;
  };
}

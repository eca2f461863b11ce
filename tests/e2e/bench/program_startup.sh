#!/usr/bin/env bash
# Start-up of the tarnwick program under Xvfb: process start to the first viewer showing a 1 MB
# Markdown file with 20 fenced blocks (window visible, document in the page), beside a bare
# WebKitGTK window's start to a blank page, each started five times in turn; then the round trip
# of get_preferences from the viewer page, beside a command the bridge answers alone.
# Usage: tests/e2e/bench/program_startup.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
ours="$build/tests/e2e/program_startup_bench"
peer="$build/tests/e2e/bare_webview_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
doc="$work/README.md"
sentinel="Sentinel heading at the very end"

# README-like prose with fences in four languages spread evenly, about 1 MB.
node -e '
const [path, sentinel] = process.argv.slice(1);
const prose = (i) => `## Section ${i}\n\nTarnwick renders *Markdown* with **tables**, [links](https://example.com/${i}) ` +
  "and `inline code`, footnotes[^n" + i + "] and ~~strikethrough~~.\n\n- [x] a done task\n- [ ] an open one\n\n" +
  `| column | value |\n|---|---|\n| row ${i} | ${i * 7} |\n\n[^n${i}]: A footnote.\n\n`;
const fences = [
  "```python\ndef greet(name: str) -> str:\n    return f\"Hello, {name}!\"\n\nfor i in range(10):\n    print(greet(str(i)))\n```\n\n",
  "```cpp\n#include <vector>\nint sum(const std::vector<int>& v) {\n  int s = 0;\n  for (int x : v) s += x;\n  return s;\n}\n```\n\n",
  "```javascript\nconst items = [1, 2, 3].map((x) => x * 2);\nconsole.log(`items: ${items.join(\", \")}`);\n```\n\n",
  "```json\n{\"name\": \"tarnwick\", \"version\": \"1.4.2\", \"list\": [1, 2.5, true, null]}\n```\n\n",
];
let parts = [];
let size = 0;
for (let i = 0; size < 1000000; ++i) { const p = prose(i); parts.push(p); size += p.length; }
const step = Math.floor(parts.length / 21);
for (let f = 20; f >= 1; --f) parts.splice(f * step, 0, fences[f % 4].repeat(4));
parts.push(`## ${sentinel}\n`);
require("fs").writeFileSync(path, parts.join(""));
' "$doc" "$sentinel"

run() {
  HOME="$work" XDG_DATA_HOME="$work/data" timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash -c 'TARNWICK_BENCH_START_NS=$(date +%s%N) exec "$0" "$@"' "$@"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

mine=() theirs=() last=""
for i in 1 2 3 4 5; do
  # A viewer page that never renders the document gives no figure rather than a hang.
  out=$(run "$ours" "$doc" "$sentinel" || true)
  mine+=("$(sed -n 's/^first viewer showing the document after \([0-9.]*\) ms$/\1/p' <<<"$out")")
  last=$out
  theirs+=("$(run "$peer" | sed -n 's/^first page loaded after \([0-9.]*\) ms$/\1/p')")
done
o=$(printf '%s\n' "${mine[@]}" | median)
t=$(printf '%s\n' "${theirs[@]}" | median)
echo "document: $(wc -c <"$doc") bytes, 20 fences"
echo "start to first viewer showing the document (median of 5): Tarnwick ${o} ms, bare web view to a blank page ${t} ms, ratio $(awk -v a="$o" -v b="$t" 'BEGIN {printf "%.2f", a / b}')"
grep 'round trip' <<<"$last"

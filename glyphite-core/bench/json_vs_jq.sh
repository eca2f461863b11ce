#!/usr/bin/env bash
# Reading + pretty-writing a generated 50 MB JSON file: glyphite against `jq -S --indent 2 .`,
# run side by side by hyperfine, then the peak memory of each (GNU time).
# Usage: json_vs_jq.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
bench=$build/glyphite-core/glyphite_json_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" generate 52428800 "$work/input.json"
echo "input: $(du -h "$work/input.json" | cut -f1) of generated JSON records"

# "glyphite" is reformat_json_pretty (what the viewer and the editor run); "glyphite-tree"
# reads into the nlohmann value and writes that.
hyperfine --warmup 1 --runs 5 \
  -n glyphite "$bench pretty $work/input.json > /dev/null" \
  -n glyphite-tree "$bench pretty-tree $work/input.json > /dev/null" \
  -n jq "jq -S --indent 2 . $work/input.json > /dev/null"

if ! cmp -s <("$bench" pretty "$work/input.json") <("$bench" pretty-tree "$work/input.json"); then
  echo "warning: the two glyphite paths wrote different text" >&2
fi

peak() { /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1; }
echo "peak memory (max RSS):" \
     "glyphite $(( $(peak "$bench" pretty "$work/input.json") / 1024 )) MiB," \
     "glyphite-tree $(( $(peak "$bench" pretty-tree "$work/input.json") / 1024 )) MiB," \
     "jq $(( $(peak jq -S --indent 2 . "$work/input.json") / 1024 )) MiB"

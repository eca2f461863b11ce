#!/usr/bin/env bash
# Start-up and invoke round trip of real windows under Xvfb: the end-to-end program on the GTK
# backend beside a bare WebKitGTK window, each started five times in turn.
# Usage: tests/e2e/bench/startup.sh BUILD_DIR
set -euo pipefail
build=${1:?build directory}
app="$build/tests/e2e/tarnwick_e2e_app"
peer="$build/tests/e2e/bare_webview_bench"
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT

run() {
  TARNWICK_BENCH=1 TARNWICK_E2E_DATA="$data" xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash -c 'TARNWICK_BENCH_START_NS=$(date +%s%N) exec "$0"' "$1"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

ours=() theirs=() trips=()
for i in 1 2 3 4 5; do
  out=$(run "$app")
  ours+=("$(sed -n 's/^first page loaded after \([0-9.]*\) ms$/\1/p' <<<"$out")")
  trips+=("$(sed -n 's/^invoke round trip: median \([0-9.]*\) ms.*/\1/p' <<<"$out")")
  theirs+=("$(run "$peer" | sed -n 's/^first page loaded after \([0-9.]*\) ms$/\1/p')")
done
o=$(printf '%s\n' "${ours[@]}" | median)
t=$(printf '%s\n' "${theirs[@]}" | median)
r=$(printf '%s\n' "${trips[@]}" | median)
echo "start to first page loaded (median of 5): Tarnwick backend ${o} ms, bare web view ${t} ms, ratio $(awk -v a="$o" -v b="$t" 'BEGIN {printf "%.2f", a / b}')"
echo "invoke round trip of a trivial command (median of 5 runs): ${r} ms"

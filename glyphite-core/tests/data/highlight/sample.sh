#!/usr/bin/env bash
# Build and run the tests; pass --clean to start from scratch.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${PRESET:-dev}
clean=0
for arg in "$@"; do
  case "$arg" in
    --clean) clean=1 ;;
    -h|--help) echo "usage: $0 [--clean]"; exit 0 ;;
    *) echo "unknown argument: $arg" >&2; exit 2 ;;
  esac
done

if (( clean )); then
  rm -rf "build-$preset"
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
if ! ctest --preset "$preset" --output-on-failure; then
  echo "tests failed" >&2
  exit 1
fi
files=(*.md)
echo "${#files[@]} markdown files, first: ${files[0]:-none}"
cat <<EOF2
done at $(date -u +%H:%M)
EOF2

#!/usr/bin/env bash
# Starts Tarnwick for WebKitWebDriver, which runs its browser as BINARY --automation ARGS...
# Tarnwick reads only its first argument, so the driver's flag is dropped here, as are this
# script's own options: --exit-file=F (the exit code is written there) and --pid-file=F.
set -u
exit_file= pid_file= args=()
for a in "$@"; do
  case "$a" in
    --automation) ;;
    --exit-file=*) exit_file=${a#--exit-file=} ;;
    --pid-file=*) pid_file=${a#--pid-file=} ;;
    *) args+=("$a") ;;
  esac
done
"${TARNWICK_PROGRAM:?the program under test}" "${args[@]}" &
child=$!
if [ -n "$pid_file" ]; then echo "$child" >"$pid_file"; fi
wait "$child"
code=$?
if [ -n "$exit_file" ]; then echo "$code" >"$exit_file.tmp" && mv "$exit_file.tmp" "$exit_file"; fi
exit "$code"

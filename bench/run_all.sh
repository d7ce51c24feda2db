#!/usr/bin/env bash
# Runs every benchmark once, one after another: each bench_* program of a
# build tree and each python/bench/*.py, and prints one Markdown table of
# their comparisons (figure, ratio, goal, met) and the machine's load. Each
# benchmark measures its ratios within its own run and prints each one's goal
# beside it; bench/table.py only reads those lines.
#
#   bench/run_all.sh [BUILD_DIR]     # default: build/default
#
# The exit status is 1 when a benchmark fails or prints no comparison line;
# a goal missed is only shown.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-$root/build/default}" && pwd) || exit 1
outputs=$(mktemp -d)
trap 'rm -rf "$outputs"' EXIT

load() { cut -d' ' -f1-3 /proc/loadavg | sed 's/ /, /g'; }
before=$(load)
failed=0
run() { # NAME COMMAND...: its output kept for the table
  local name=$1
  shift
  echo "running $name" >&2
  if ! "$@" >"$outputs/$name.txt" 2>"$outputs/$name.err"; then
    echo "$name failed:" >&2
    tail -n 5 "$outputs/$name.err" >&2
    failed=1
  fi
}
for program in "$build"/bench/bench_*; do
  if [[ -f $program && -x $program ]]; then run "$(basename "$program")" "$program"; fi
done
for script in "$root"/python/bench/*.py; do
  run "$(basename "$script")" /usr/bin/python3 "$script" --build "$build"
done

/usr/bin/python3 "$here/table.py" "$outputs"/*.txt || failed=1
echo
echo "$(nproc) cores; load average (1, 5, 15 min) $before before the runs, $(load) after."
exit $failed

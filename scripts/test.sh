#!/usr/bin/env bash
# Builds everything and runs every test in three stages, each under a header
# of its own: the Linux build's tests, then the Windows builds' (32-bit and
# 64-bit) under Wine. Builds are quiet unless they fail; CTest's own lines
# are kept. Ends with one summary of every stage and its counts, and exits
# non-zero when any stage failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
stages=()
summary=()
failed=0

# Runs a command quietly; prints what it said when it fails.
quiet() {
  local log
  log=$(mktemp -p "$logs")
  "$@" >"$log" 2>&1 || {
    local status=$?
    cat "$log"
    echo "test: '$*' failed (exit $status)"
    return "$status"
  }
}

linux() {
  quiet cmake --preset default && quiet cmake --build --preset default && ctest --preset default
}

# stage NAME COMMAND...: runs the command under a header, its output shown
# and kept, and records its counts from CTest's closing line.
stage() {
  local name=$1 log=$logs/stage${#stages[@]}
  shift
  echo "== $name"
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local counts verdict
  counts=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 \2/p' "$log" | tail -n 1)
  if [ "$status" = 0 ]; then verdict=passed; else verdict="FAILED (exit $status)"; failed=1; fi
  if [ -n "$counts" ]; then
    read -r bad total <<<"$counts"
    summary+=("$(printf '%-16s %4d passed, %4d failed of %4d   %s' "$name" $((total - bad)) "$bad" "$total" "$verdict")")
  else
    summary+=("$(printf '%-16s no tests ran                      %s' "$name" "$verdict")")
  fi
  stages+=("$name")
}

stage "Linux" linux
stage "Windows 32-bit" bash scripts/test_windows.sh win32
stage "Windows 64-bit" bash scripts/test_windows.sh win64

echo "== Summary"
printf '%s\n' "${summary[@]}"
if [ "$failed" != 0 ]; then
  echo "test: some stages failed"
  exit 1
fi
echo "test: every stage passed"

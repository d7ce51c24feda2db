#!/usr/bin/env bash
# Cross-builds the Windows DLL, console and tests (32-bit and 64-bit, or the
# presets named) and runs the Windows tests under Wine, on one virtual
# display and in one Wine prefix of this run's own, shared by them all. The tests talk to the native cxsim, compare
# with the native conversion table and run native suites against the Windows
# cxsim, so those builds come first. Builds are quiet unless they fail.
#
#   scripts/test_windows.sh [win32|win64]...
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(win32 win64)

work=$(mktemp -d)
xvfb_pid= prefix=
cleanup() {
  if [ -n "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    WINEPREFIX=$prefix timeout 10 wineserver -w 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill -TERM "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a command quietly; prints what it said when it fails.
quiet() {
  "$@" >"$work/quiet.log" 2>&1 || {
    local status=$?
    cat "$work/quiet.log"
    echo "test_windows: '$*' failed (exit $status)"
    return "$status"
  }
}

quiet cmake --preset default
quiet cmake --build --preset default --target cxsim conversion_table state_sim_test scene_sim_test relay_test link_socket_test

. tests/windows/xvfb.sh
start_xvfb "$work"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# A Wine prefix of this run's own, so that another run's server (and its
# `wineserver -k`) never touches this one's; made once (some seconds), before
# tests run side by side.
prefix=$work/wine
export WINEPREFIX=$prefix
quiet wineboot --init
wineserver -w

for preset in "${presets[@]}"; do
  quiet cmake --preset "$preset"
  quiet cmake --build --preset "$preset"
  ctest --preset "$preset"
done

#!/usr/bin/env bash
# Runs one test of the Win32 console under Wine on a virtual X display of its
# own (Xvfb), with console_probe.exe driving the console from outside.
#
#   run_console_test.sh session  WINE PROBE CONSOLE CXPLUGIN_DLL CXSIM
#   run_console_test.sh bindfail WINE PROBE CONSOLE none|missing [DLL]
#   run_console_test.sh fallback WINE PROBE CONSOLE MISSING_DLL
#
# session: cxsim (native) on a free port with --trace; the console works in
# a folder holding a copy of CXPLUGIN_DLL; each "SIM ..." line of the probe
# goes to cxsim's standard input; afterwards cxsim's trace must show what the
# console sent. bindfail: the working folder holds DLL (or nothing), and the
# probe reads the console's message box. fallback: a Wine prefix of its own
# whose drive S: holds MISSING_DLL at the fixed fallback path; with an empty
# working folder that file is loaded (its binding message shows), and with
# an unloadable cxplugin.dll in the working folder it is not.
#
# Everything started here is ended on exit, whatever the outcome; every wait
# is bounded.
set -u

mode=$1 wine=$2 probe=$3 console=$4
shift 4

here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/cx_console_test.XXXXXX")
pids=()
cleanup() {
  trap '' INT TERM HUP  # finish cleaning up even when signalled again
  local pid
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  # The probe and the console run under Wine as processes this shell did
  # not start itself; they are found by their working folders (the probe's
  # is $work, the console's $work/run), which nothing else uses.
  local cwd
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$pid" = $$ ] && continue
    cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null)
    if [ "$cwd" = "$work" ] || [ "$cwd" = "$work/run" ]; then kill -9 "$pid" 2>/dev/null; fi
  done
  # A private prefix's server serves nobody else.
  if [ -d "$work/prefix" ]; then WINEPREFIX="$work/prefix" timeout 10 wineserver -k 2>/dev/null; fi
  exec 3>&- 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*"
  if [ -s "$work/sim.out" ]; then
    echo "--- cxsim output"
    cat "$work/sim.out"
  fi
  exit 1
}

# Polls a condition (a command) until it holds or LIMIT seconds pass.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
}

mkdir -p "$work/run"
cd "$work" || exit 1

# A display of our own.
. "$here/../xvfb.sh"
start_xvfb "$work" || fail "no virtual display"
pids+=("$xvfb_pid")
disown "$xvfb_pid"

sim_traced() { grep -F -- "$1" "$work/sim.out" | grep -qF -- "$2"; }

# Runs the probe with its arguments, echoing its lines and passing each
# "SIM ..." line to cxsim; fails unless the probe reports status 0. The probe
# and the console run on a Wine desktop of their own, drawn on this test's
# display, so that tests running side by side in one prefix, each with its
# own display, do not share (and lose) one desktop window.
desktop="cxconsole$$,1024x768"
# Reading stops at the probe's last line, not at the end of its output:
# Wine's service processes, when this run starts them, inherit the pipe and
# keep it open.
run_probe() {
  local line status="" end=$((SECONDS + 150)) reader got
  exec 4< <(exec timeout -k 5 150 "$wine" explorer "/desktop=$desktop" "$probe" "$@" 2>&1)
  reader=$!
  pids+=("$reader")
  while [ -z "$status" ] && [ "$SECONDS" -lt "$end" ]; do
    IFS= read -r -t 5 -u 4 line
    got=$?
    # A read that timed out (status above 128) waits on; the end of the
    # output ends the run.
    if [ "$got" -gt 128 ]; then continue; fi
    if [ "$got" -ne 0 ]; then break; fi
    line=${line%$'\r'}
    echo "probe: $line"
    case $line in
      "SIM "*) printf '%s\n' "${line#SIM }" >&3 ;;
      "PROBE EXIT "*) status=${line#PROBE EXIT } ;;
    esac
  done
  exec 4<&-
  # The desktop ends with its last program; stop it if it lingers.
  wait_for 3 eval "! kill -0 $reader 2>/dev/null" || kill "$reader" 2>/dev/null
  [ "$status" = 0 ] || fail "the probe ($1 ${4:-}) ended with status ${status:-unknown}"
}

case $mode in
  session)
    dll=$1 cxsim=$2
    [ -x "$cxsim" ] || fail "no cxsim at $cxsim (build the default preset first)"
    cp "$dll" "$work/run/cxplugin.dll"
    mkfifo "$work/sim.in"
    "$cxsim" --port 0 --trace <"$work/sim.in" >"$work/sim.out" 2>&1 &
    pids+=($!)
    disown
    exec 3>"$work/sim.in"
    wait_for 20 grep -q '^listening on ' "$work/sim.out" || fail "cxsim did not start"
    port=$(sed -n 's/^listening on .*:\([0-9][0-9]*\)$/\1/p' "$work/sim.out" | head -n 1)
    [ -n "$port" ] || fail "no port in cxsim's first line"
    run_probe session "$console" "$work/run" "$port"
    ;;
  bindfail)
    case_name=$1
    if [ $# -ge 2 ]; then cp "$2" "$work/run/cxplugin.dll"; fi
    run_probe bindfail "$console" "$work/run" "$case_name"
    ;;
  fallback)
    export WINEPREFIX="$work/prefix"
    timeout -k 5 180 "$wine" wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
    mkdir -p "$work/s/cx/software/samples/common/release"
    cp "$1" "$work/s/cx/software/samples/common/release/cxplugin.dll"
    ln -s "$work/s" "$WINEPREFIX/dosdevices/s:"
    # Only the fallback file exists: it is loaded, and its missing names
    # are the message.
    run_probe bindfail "$console" "$work/run" missing
    # The working folder's file exists but is no library: the load fails
    # and the fallback is not tried.
    echo "not a library" >"$work/run/cxplugin.dll"
    run_probe bindfail "$console" "$work/run" none
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac

if [ "$mode" = session ]; then
  # What the console sent, as cxsim saw it.
  for expected in \
    '(connect)|name="test"' \
    '(process registration)|value=2' \
    '(free-text command)|text="show close"' \
    '(free-text command)|text="hello dome"' \
    '(system message)|text="Unknown Command:show close"'; do
    wait_for 10 sim_traced "${expected%%|*}" "${expected#*|}" || fail "cxsim never saw ${expected/|/ }"
  done
fi
echo "passed"

#!/usr/bin/env bash
# The console window on a real X display (Xvfb) takes its options as the
# terminal mode does: each form of --name reaches the server as the connect
# name, whatever Qt's X platform plug-in would make of it.
#
#   console_x11_options.sh CONSOLE CXSIM
set -u
console=$1
sim=$2
. "$(dirname "$0")/windows/xvfb.sh"
. "$(dirname "$0")/../scripts/processes.sh"

work=$(mktemp -d)
xvfb_pid=
sim_pid=
console_pid=
cleanup() {
  stop "$console_pid" "$sim_pid" "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb "$work" || exit 1
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

mkfifo "$work/sim.in"
"$sim" --port 0 --trace <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3>"$work/sim.in"
wait_for "$work/sim.out" "listening on " || { echo "cxsim did not start" >&2; exit 1; }
port=$(head -n 1 "$work/sim.out")
port=${port##*:}

failures=0
# Each case: the arguments that name the console, the name cxsim must see.
while IFS='|' read -r label expected args; do
  # shellcheck disable=SC2086 # the case's arguments are separate words
  "$console" --port "$port" --connect $args >"$work/console.out" 2>&1 &
  console_pid=$!
  if wait_for "$work/sim.out" "(connect) len=136 name=\"$expected\""; then
    echo "ok: $label connects as \"$expected\""
  else
    echo "FAIL: $label: cxsim saw no connect as \"$expected\"; it saw:" >&2
    grep -F '(connect)' "$work/sim.out" >&2
    cat "$work/console.out" >&2
    failures=$((failures + 1))
  fi
  echo "cmd all close" >&3  # the server closes the console
  for _ in $(seq 100); do kill -0 "$console_pid" 2>/dev/null || break; sleep 0.1; done
  stop "$console_pid"
  console_pid=
done <<'CASES'
--name N|operator1|--name operator1
--name=N|operator2|--name=operator2
--name after --host|operator3|--host 127.0.0.1 --name operator3
CASES
exit "$failures"

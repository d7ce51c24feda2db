#!/usr/bin/env bash
# The main job: build everything the install takes (the library, the
# stand-in server, the examples, the operator console, the man pages) and
# the C example show; run the client against the server, the C++ show
# against a server that drops it half-way, the C show against a server that
# draws its dome (saved as build/default/dome.png; with a display shown live
# in cxsim's window: close it to go on), then the console against a server
# of its own.
#
# With a display the console opens its window, already connected; close it
# to end the demo. Without one it runs in terminal mode and the demo drives
# it to its end: the server greets the operator, the console sends a
# command line and shows the server's answer, and the server closes it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
build=build/default
# Everything the install takes (the console when Qt 6 is there), and the C
# show: `cmake --install build/default` works right after the demo.
targets=(installable show)
# The build speaks only when it fails.
build_log=$(mktemp)
if ! cmake --build --preset default --target "${targets[@]}" >"$build_log" 2>&1; then
  cat "$build_log"
  echo "demo: the build failed" >&2
  exit 1
fi
rm -f "$build_log"
bash examples/demo.sh "$build"
bash examples/show_cpp/demo.sh "$build"
bash examples/show/demo.sh "$build"

console=$build/console/CaelixRemoteConsole
if [ ! -x "$console" ]; then
  echo "== console: not built (Qt 6 Widgets missing)"
  exit 0
fi

work=$(mktemp -d)
sim_pid=
console_pid=
cleanup() {
  for pid in "$console_pid" "$sim_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill -TERM "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 10 s for a fixed text in a file.
wait_for() {
  for _ in $(seq 100); do
    if grep -qF -- "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "demo: no '$2' in $1" >&2
  return 1
}

# Waits up to 10 s for a process to end; its status, or 124 when it did not.
wait_end() {
  for _ in $(seq 100); do
    if ! kill -0 "$1" 2>/dev/null; then
      local status=0
      wait "$1" || status=$?
      return "$status"
    fi
    sleep 0.1
  done
  return 124
}


# cxsim reads its control lines from a FIFO that this script holds open.
# With its HTTP side built, it serves the live dome page too.
mkfifo "$work/sim.in"
http=()
if ! "$build/sim/cxsim" --help | grep -q "built without HTTP"; then http=(--http 0); fi
"$build/sim/cxsim" --port 0 --trace "${http[@]}" <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3>"$work/sim.in"
wait_for "$work/sim.out" "listening on "
port=$(head -n 1 "$work/sim.out")
port=${port##*:}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== console window on 127.0.0.1:$port (close it to end the demo)"
  if [ ${#http[@]} -gt 0 ] && wait_for "$work/sim.out" "dome page at "; then
    echo "== the live dome in a browser: $(grep -m 1 -o 'http://[^ ]*' "$work/sim.out") (while the console is open)"
  fi
  "$console" --port "$port" --connect &
  console_pid=$!
  if wait_for "$work/sim.err" 'is plug-in'; then
    echo "msg all Welcome to the dome; type a command and press Enter" >&3
  fi
  status=0
  wait "$console_pid" || status=$?
else
  # Terminal mode: its input is a second FIFO, held open until the server
  # closes the console (end of input would make it disconnect and stop).
  mkfifo "$work/console.in"
  "$console" --terminal --port "$port" <"$work/console.in" >"$work/console.out" 2>&1 &
  console_pid=$!
  exec 4>"$work/console.in"
  status=0
  {
    wait_for "$work/sim.err" 'is plug-in' &&
      echo "msg all Welcome to the dome, operator" >&3 &&
      wait_for "$work/console.out" "Welcome to the dome, operator" &&
      echo "hello dome" >&4 &&
      wait_for "$work/console.out" "hello dome" && # cxsim's echo of the command
      echo "cmd all close" >&3 &&
      wait_end "$console_pid"
  } || status=$?
  exec 4>&-
  echo "== CaelixRemoteConsole --terminal (exit $status)"
  cat "$work/console.out"
fi
console_pid=

echo quit >&3
exec 3>&-
sim_status=0
wait_end "$sim_pid" || sim_status=$?
sim_pid=
echo "== the console's cxsim: stdout (exit $sim_status)"
cat "$work/sim.out"
echo "== the console's cxsim: stderr"
cat "$work/sim.err"
exit "$status"

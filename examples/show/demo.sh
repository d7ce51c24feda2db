#!/usr/bin/env bash
# Runs the example show against a cxsim that draws its dome and saves the
# picture as BUILD_DIR/dome.png. With a display cxsim also shows the dome
# live in its window; the script ends when the window is closed. Exits with
# the show's status.
#
#   examples/show/demo.sh BUILD_DIR
set -u

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
sim=$1/sim/cxsim
show=$1/examples/show/show
dome=$1/dome.png
for exe in "$sim" "$show"; do
  if [ ! -x "$exe" ]; then
    echo "dome demo: $exe is missing; build the project first" >&2
    exit 2
  fi
done
if "$sim" --help | grep -q "built without the view"; then
  echo "== the show's dome: cxsim was built without its view (Qt 6 missing)"
  exit 0
fi

. "$(dirname "$0")/../../scripts/processes.sh"
work=$(mktemp -d)
sim_pid=
show_pid=
cleanup() {
  stop "$show_pid" "$sim_pid"
  rm -rf "$work"
}
trap cleanup EXIT

view=()
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then view=(--view); fi
# cxsim reads its control lines from a FIFO that this script holds open.
mkfifo "$work/sim.in"
"$sim" --port 0 "${view[@]}" <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3>"$work/sim.in"
wait_for "$work/sim.out" "listening on " || exit 1
port=$(head -n 1 "$work/sim.out")
port=${port##*:}

# The show stays connected three seconds after placing everything, so that
# the picture lists it among the clients.
mkdir "$work/pictures"
"$show" 127.0.0.1 "$port" "$work/pictures" 3000 >"$work/show.out" 2>&1 &
show_pid=$!
status=0
if wait_for "$work/show.out" "show placed"; then
  rm -f "$dome"
  echo "snapshot $dome" >&3
  wait_for "$work/sim.out" "snapshot $dome 1024 written" || status=1
fi
wait "$show_pid" || status=$?
show_pid=
echo "== the example show (exit $status); its dome: $dome"
cat "$work/show.out"

if [ ${#view[@]} -gt 0 ]; then
  echo "== cxsim's window shows the dome live (close it to go on)"
  wait "$sim_pid"
else
  echo quit >&3
  wait "$sim_pid"
fi
sim_pid=
exec 3>&-
exit "$status"

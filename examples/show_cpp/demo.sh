#!/usr/bin/env bash
# Runs cxshow against a cxsim of its own, drops the show's connection once
# the show is ready for it, and prints what both sides said. Exits with
# cxshow's status.
#
#   examples/show_cpp/demo.sh BUILD_DIR
set -u

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
sim=$1/sim/cxsim
show=$1/examples/show_cpp/cxshow
for exe in "$sim" "$show"; do
  if [ ! -x "$exe" ]; then
    echo "show demo: $exe is missing; build the project first" >&2
    exit 2
  fi
done

. "$(dirname "$0")/../../scripts/processes.sh"
work=$(mktemp -d)
sim_pid=
show_pid=
cleanup() {
  stop "$show_pid" "$sim_pid"
  rm -rf "$work"
}
trap cleanup EXIT

# cxsim reads its control lines from a FIFO that this script holds open.
mkfifo "$work/sim.in"
"$sim" --port 0 <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
exec 3>"$work/sim.in"
wait_for "$work/sim.out" "listening on " || exit 1
port=$(head -n 1 "$work/sim.out")
port=${port##*:}

"$show" 127.0.0.1 "$port" --expect-drop >"$work/show.out" 2>&1 &
show_pid=$!
status=0
if wait_for "$work/show.out" "ready for a drop"; then
  echo "drop all" >&3
fi
wait "$show_pid" || status=$?
show_pid=

echo "object 3" >&3
echo "date" >&3
echo quit >&3
exec 3>&-
wait "$sim_pid"
sim_pid=

echo "== cxshow, with its connection dropped half-way (exit $status)"
cat "$work/show.out"
echo "== cxsim: its report of the drop, then the ship (object 3) and the sky date as it holds them"
tail -n +2 "$work/sim.out"
echo "== cxsim: clients"
cat "$work/sim.err"
exit "$status"

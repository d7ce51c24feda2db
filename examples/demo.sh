#!/usr/bin/env bash
# Starts cxsim on a free port, runs hello_client against it, shows both
# sides' output, stops cxsim and exits with hello_client's status.
#
#   examples/demo.sh BUILD_DIR [TEXT]
set -u

if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: $0 BUILD_DIR [TEXT]" >&2
  exit 2
fi
build=$1
text=${2:-hello dome}
sim=$build/sim/cxsim
client=$build/examples/hello_client
for exe in "$sim" "$client"; do
  if [ ! -x "$exe" ]; then
    echo "demo: $exe is missing; build the project first" >&2
    exit 2
  fi
done

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# Standard input from /dev/null: cxsim stops reading it and keeps serving.
"$sim" --port 0 --trace </dev/null >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!

port=
for _ in $(seq 50); do
  line=$(head -n 1 "$work/sim.out" 2>/dev/null)
  case $line in
    "listening on "*) port=${line##*:}; break ;;
  esac
  if ! kill -0 "$sim_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "demo: cxsim did not start listening" >&2
  cat "$work/sim.err" >&2
  exit 1
fi

"$client" 127.0.0.1 "$port" "$text" demo >"$work/client.out" 2>"$work/client.err"
status=$?

kill -TERM "$sim_pid"
wait "$sim_pid"
sim_status=$?
sim_pid=

echo "== hello_client (exit $status)"
cat "$work/client.out" "$work/client.err"
echo "== cxsim stdout (exit $sim_status)"
cat "$work/sim.out"
echo "== cxsim stderr"
cat "$work/sim.err"
exit "$status"

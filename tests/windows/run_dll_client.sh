#!/usr/bin/env bash
# Runs a Windows client of cxplugin.dll (dll_client or msvc_client) under
# Wine (on $DISPLAY, or a virtual display of its own) against cxsim on a free
# port: the native one, or cxsim.exe under Wine when CXSIM ends in ".exe".
# Then checks cxsim's trace for what the commands put on the wire.
#
#   run_dll_client.sh CXSIM WINE CLIENT_EXE CXPLUGIN_DLL
set -u
if [ $# -ne 4 ]; then
  echo "usage: $0 CXSIM WINE CLIENT_EXE CXPLUGIN_DLL" >&2
  exit 2
fi
sim=$1 wine=$2 client=$3 dll=$4
sim_command=("$sim")
case $sim in
  *.exe) sim_command=("$wine" "$sim") ;;
esac
if [ ! -x "$sim" ]; then
  echo "run_dll_client: no cxsim at $sim (build the default preset first)" >&2
  exit 1
fi

work=$(mktemp -d)
sim_pid= xvfb_pid=
cleanup() {
  for pid in $sim_pid $xvfb_pid; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The program and the DLL side by side: the DLL is found beside the program.
cp "$client" "$dll" "$work/"

# The program's window needs a display: the one given, else one of our own.
if [ -z "${DISPLAY:-}" ]; then
  . "$(dirname "$0")/xvfb.sh"
  start_xvfb "$work" 640x480x24 || exit 1
fi

"${sim_command[@]}" --port 0 --trace </dev/null >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
port=
for _ in $(seq 300); do
  line=$(head -n 1 "$work/sim.out" 2>/dev/null)
  case $line in
    "listening on "*) port=${line##*:}; break ;;
  esac
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "run_dll_client: cxsim did not start listening" >&2
  cat "$work/sim.err" >&2
  exit 1
fi

# In a Wine desktop of its own: the prefix's default desktop belongs to the
# display of whichever program opened it first, which may be gone. The exit
# status does not come back through the desktop, so the last line tells.
(cd "$work" && timeout 120 "$wine" explorer "/desktop=cxdll$$,640x480" "./$(basename "$client")" "$port" \
  >"$work/client.out" 2>&1)
cat "$work/client.out"
status=1
name=$(basename "$client" .exe)
tail -n 1 "$work/client.out" | tr -d '\r' | grep -qx "$name: all checks passed" && status=0

# What arrived, decoded by cxsim: right-handed (1.5, -2.25, 3) goes out as
# x, z, y; degrees go out as radians.
failed=0
for expected in \
  'code=240 (connect) len=136 name="wine client"' \
  'code=13 (attach to body) len=40 body=1 object=12' \
  'code=35 (position) len=104 object=12 sub=0 x=1.5 y=3 z=-2.25 extra=7 t1=0 t2=0 t3=0' \
  'code=22 (dot scale) len=80 object=12 value=40 t=0.5' \
  'code=37 (eye location) len=128 earth=13 latitude=0.8464846872172498 longitude=-2.1511183030830114 third=1000 fourth=0.2617993877991494 zone=-8' \
  'code=241 (free-text command) len=72 text="hello from Windows"'; do
  if ! grep -qF -- "$expected" "$work/sim.out"; then
    echo "run_dll_client: cxsim never saw: $expected" >&2
    failed=1
  fi
done
if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
  echo "--- cxsim trace" >&2
  cat "$work/sim.out" >&2
  exit 1
fi
echo "run_dll_client: cxsim saw every command"

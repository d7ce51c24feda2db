#!/usr/bin/env bash
# The Windows release archive as a user meets it: packed from the build tree
# and unpacked in a folder of its own, then, under Wine,
#   - bin/hello_client.exe and bin/cxshow.exe against bin/cxsim.exe;
#   - bin/cxhost.exe loading the user plug-in bin/cxuserplugin.dll;
#   - the sample host built outside the tree through find_package(cxplugin)
#     pointed at the unpacked archive (mingw-w64, so lib/libcxplugin.dll.a),
#     run the same way;
#   - msvc_client built through find_package(cxplugin) by a compiler of the
#     Microsoft ABI (so lib/cxplugin.lib), run against bin/cxsim.exe.
#
#   run_archive.sh BUILD_DIR WINE TOOLCHAIN_FILE MSVC_TARGET KERNEL32_LIB
set -u
if [ $# -ne 5 ]; then
  echo "usage: $0 BUILD_DIR WINE TOOLCHAIN_FILE MSVC_TARGET KERNEL32_LIB" >&2
  exit 2
fi
build=$1 wine=$2 toolchain=$3 msvc_target=$4 kernel32=$5
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/tests/support/check_host_output.sh"

work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "run_archive: $*" >&2
  exit 1
}

(cd "$build" && cpack -G ZIP -B "$work/pack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
zip=$(find "$work/pack" -maxdepth 1 -name 'cxplugin-*.zip' -print -quit)
[ -n "$zip" ] || fail "cpack made no archive"
(cd "$work" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
kit=$(find "$work" -maxdepth 1 -type d -name 'cxplugin-*' -print -quit)
bin=$kit/bin
echo "unpacked $(basename "$zip")"

echo "== bin/hello_client.exe against bin/cxsim.exe"
(cd "$bin" && exec "$wine" ./cxsim.exe --port 0 --trace </dev/null >"$work/sim.out" 2>"$work/sim.err") &
sim_pid=$!
port=
for _ in $(seq 300); do
  line=$(head -n 1 "$work/sim.out" 2>/dev/null)
  case $line in
    "listening on "*) port=${line##*:}; break ;;
  esac
  sleep 0.1
done
[ -n "$port" ] || { cat "$work/sim.err" >&2; fail "cxsim.exe did not start listening"; }
(cd "$bin" && timeout 60 "$wine" ./hello_client.exe 127.0.0.1 "$port" "hello from the kit" kit) >"$work/client.out" 2>&1
status=$?
cat "$work/client.out"
[ "$status" -eq 0 ] || fail "hello_client.exe exited $status"
tr -d '\r' <"$work/client.out" | grep -qx 'message: hello from the kit' || fail "hello_client.exe got no answer"
grep -qF 'name="kit"' "$work/sim.out" && grep -qF 'text="hello from the kit"' "$work/sim.out" ||
  { cat "$work/sim.out" >&2; fail "cxsim.exe's trace lacks the connect or the text"; }

echo "== bin/cxshow.exe against bin/cxsim.exe"
(cd "$bin" && timeout 60 "$wine" ./cxshow.exe 127.0.0.1 "$port") >"$work/show.out" 2>&1
status=$?
cat "$work/show.out"
[ "$status" -eq 0 ] || fail "cxshow.exe exited $status"
tr -d '\r' <"$work/show.out" | grep -qx 'show: done' || fail "cxshow.exe did not reach the end of its show"

run_host() {
  local label=$1 dir=$2 out=$work/$1.out
  echo "== $label: cxhost.exe with cxuserplugin.dll"
  (cd "$dir" && timeout 60 "$wine" ./cxhost.exe cxuserplugin.dll) >"$out" 2>&1
  local status=$?
  cat "$out"
  [ "$status" -eq 0 ] || fail "$label: cxhost.exe exited $status"
  check_host_output "$out" cxuserplugin.dll || fail "$label: the host failed its checks"
}
run_host archive "$bin"

echo "== the sample host built through find_package(cxplugin) from the archive"
cmake -S "$root/examples/host/outside" -B "$work/outside" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -Dcxplugin_DIR="$kit/lib/cmake/cxplugin" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the outside project did not configure"; }
cmake --build "$work/outside" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the outside project did not build"; }
grep -qF "$kit/lib/libcxplugin.dll.a" "$work/outside/build.ninja" || fail "the outside host was not linked through lib/libcxplugin.dll.a"
cp "$bin/cxplugin.dll" "$bin/cxuserplugin.dll" "$work/outside/"
run_host find_package "$work/outside"

echo "== msvc_client built through find_package(cxplugin) for $msvc_target"
here=$root/tests/windows
cmake -S "$here/msvc_outside" -B "$work/msvc" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/msvc_outside/toolchain.cmake" \
  -DCX_MSVC_TARGET="$msvc_target" -DCMAKE_BUILD_TYPE=Release -Dcxplugin_DIR="$kit/lib/cmake/cxplugin" \
  -DKERNEL32_LIB="$kernel32" >"$work/msvc-configure.log" 2>&1 ||
  { cat "$work/msvc-configure.log"; fail "the Microsoft-ABI project did not configure"; }
cmake --build "$work/msvc" >"$work/msvc-build.log" 2>&1 || { cat "$work/msvc-build.log"; fail "the Microsoft-ABI project did not build"; }
grep -qF "$kit/lib/cxplugin.lib" "$work/msvc/build.ninja" || fail "msvc_client was not linked through lib/cxplugin.lib"
"$here/run_dll_client.sh" "$bin/cxsim.exe" "$wine" "$work/msvc/msvc_client.exe" "$bin/cxplugin.dll" ||
  fail "msvc_client against the archive's cxsim.exe failed"
echo "run_archive: the archive's programs and CMake package work"

#!/usr/bin/env bash
# Installs the default build into a temporary prefix, checks its documents
# (the guide, the man pages, the MIT copyright) and builds the sample host
# from that install as another project would: once through
# find_package(cxplugin), once through pkg-config. Each host runs against
# the installed user plug-in and its output is checked; a plain C client
# and the C++ show are built with the README's lines and run against the
# installed cxsim. Then makes the Debian package, lists it and checks it.
# Last, the quick start's order on a copy of the tree with no build:
# scripts/demo.sh, then cmake --install, which must install the same files.
# Exits non-zero on any failure. CMAKE_BUILD_PARALLEL_LEVEL caps the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/default
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Only what gets installed; the tests are not needed here.
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target installable

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
# The man pages are counted, not listed.
(cd "$prefix" && find . \( -type f -o -type l \) ! -path './share/man/*' | sort)
echo "and $(find "$prefix/share/man" -name '*.3.gz' | wc -l) man pages in share/man/man3"

soname=$(readelf -d "$prefix"/lib*/libcxplugin.so | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
echo "SONAME: $soname"
[ "$soname" = libcxplugin.so.3 ] || { echo "outside_build: unexpected SONAME '$soname'" >&2; exit 1; }

plugin=$(find "$prefix" -name cxuserplugin.so -print -quit)
pc=$(find "$prefix" -name cxplugin.pc -print -quit)
if [ -z "$plugin" ] || [ -z "$pc" ]; then
  echo "outside_build: the install lacks the user plug-in or cxplugin.pc" >&2
  exit 1
fi

# The copyright file names the licence in Debian's machine-readable format
# and carries LICENSE's copyright line and text.
check_copyright() {
  local file=$1
  grep -qx 'License: MIT' "$file" &&
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' LICENSE)" "$file" &&
    diff <(sed -n '/^Permission is hereby granted/,$p' LICENSE) \
      <(sed -n '/^License: MIT$/,$p' "$file" | tail -n +2 | sed 's/^ //; s/^\.$//') ||
    { echo "outside_build: $file is not the MIT copyright of LICENSE" >&2; return 1; }
}

# The guide and the section-3 man pages: every exported function has its
# page (by the export list), the structure's fields and unnamed enumerations
# none, and man finds and renders them from the given man folder.
check_documents() {
  local top=$1 f
  [ -s "$top/share/doc/cxplugin/units.md" ] || { echo "outside_build: no guide in $top/share/doc/cxplugin" >&2; return 1; }
  check_copyright "$top/share/doc/cxplugin/copyright" || return 1
  for f in $(awk '!/^#/ && NF {print $1}' src/exports.txt); do
    [ -e "$top/share/man/man3/$f.3.gz" ] || { echo "outside_build: no man page for $f in $top" >&2; return 1; }
  done
  for f in lParam message reserved wParam @0; do
    [ ! -e "$top/share/man/man3/$f.3.gz" ] || { echo "outside_build: a stray man page $f in $top" >&2; return 1; }
  done
  man -M "$top/share/man" 3 CxConnect >"$work/man.txt" 2>&1 || true
  grep -q 'CxConnect (const CxChar \*host' "$work/man.txt" ||
    { echo "outside_build: man -M $top/share/man 3 CxConnect does not show CxConnect" >&2; return 1; }
}

echo "== the installed documents and licence metadata"
check_documents "$prefix"
grep -qx 'License: MIT' "$pc" || { echo "outside_build: $pc names no MIT licence" >&2; exit 1; }

. tests/support/check_host_output.sh

# Runs a built host against the installed plug-in and checks what it saw.
check_host() {
  local label=$1 exe=$2 out=$work/$1.out
  echo "== run the $label host"
  # It must use the installed library, not the build tree's.
  local used
  used=$(ldd "$exe" | awk '/libcxplugin/ {print $3}')
  echo "uses $used"
  case $used in
    "$prefix"/*) ;;
    *) echo "outside_build: the $label host does not use the installed library" >&2; return 1 ;;
  esac
  if ! "$exe" "$plugin" >"$out" 2>&1; then
    cat "$out"
    echo "outside_build: the $label host failed" >&2
    return 1
  fi
  cat "$out"
  check_host_output "$out" "$plugin" || { echo "outside_build: the $label host failed its checks" >&2; return 1; }
}

# The installed host finds the library by its relative rpath.
check_host installed "$prefix/bin/cxhost"

echo "== build the host through find_package(cxplugin)"
cmake -S "$root/examples/host/outside" -B "$work/cmake-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$work/cmake-build"
check_host find_package "$work/cmake-build/cxhost"

echo "== build the host through pkg-config"
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pc")
flags=$(pkg-config --cflags --libs cxplugin)
libdir=$(pkg-config --variable=libdir cxplugin)
echo "pkg-config --cflags --libs cxplugin: $flags"
# shellcheck disable=SC2086 # the flags are separate words
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -rdynamic -o "$work/cxhost-pkg-config" \
  "$root/examples/host/host.cpp" $flags -Wl,-rpath,"$libdir"
check_host pkg-config "$work/cxhost-pkg-config"

# A plain C client and the C++ show, built with the README's lines for a
# prefix outside the system paths: no -rdynamic, the library found by rpath.
echo "== build hello_client.c and the C++ show against $prefix"
cc -std=c11 -Wall -Wextra -Werror -o "$work/hello" "$root/examples/hello_client.c" \
  -I"$prefix/include" -L"$prefix/lib" -lcxplugin -Wl,-rpath,"$prefix/lib"
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -o "$work/cxshow" "$root/examples/show_cpp/show.cpp" \
  $flags -Wl,-rpath,"$libdir"
mkfifo "$work/sim.in"
"$prefix/bin/cxsim" --port 0 <"$work/sim.in" >"$work/sim.out" 2>/dev/null &
sim_pid=$!
exec 3>"$work/sim.in"
for _ in $(seq 100); do grep -q '^listening on ' "$work/sim.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/^listening on .*:\([0-9]*\)$/\1/p' "$work/sim.out")
clients_ok=0
"$work/hello" 127.0.0.1 "$port" "from outside" && "$work/cxshow" 127.0.0.1 "$port" || clients_ok=$?
echo quit >&3
exec 3>&-
wait "$sim_pid" || true
if [ "$clients_ok" != 0 ]; then
  echo "outside_build: a client built against the install failed" >&2
  exit 1
fi

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log") || {
  cat "$work/cpack.log"
  exit 1
}
deb=$(find "$work/package" -maxdepth 1 -name '*.deb' -print -quit)
if [ -z "$deb" ]; then
  echo "outside_build: cpack made no .deb" >&2
  exit 1
fi
echo "$(basename "$deb"):"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends
listing=$(dpkg-deb -c "$deb")
grep -v ' \./usr/share/man/man3/' <<<"$listing"
echo "and $(grep -c ' \./usr/share/man/man3/.*\.3\.gz' <<<"$listing") man pages in /usr/share/man/man3"
# Stripped binaries, the console named, the documents, a .pc without the
# system's own paths.
pkgroot=$work/package-root
dpkg-deb -x "$deb" "$pkgroot"
for f in "$pkgroot"/usr/bin/* "$pkgroot"/usr/lib/libcxplugin.so.*.* "$pkgroot"/usr/lib/cxplugin/*.so; do
  if readelf -S "$f" | grep -qE '\.(symtab|debug_info)'; then
    echo "outside_build: $f in the package is not stripped" >&2
    exit 1
  fi
done
dpkg-deb -f "$deb" Description | grep -q CaelixRemoteConsole ||
  { echo "outside_build: the package description does not name the console" >&2; exit 1; }
for f in ./usr/share/doc/cxplugin/README.md ./usr/share/doc/cxplugin/copyright ./usr/share/doc/cxplugin/units.md \
  ./usr/share/man/man3/cx_connection.3.gz './usr/share/man/man3/CxConnect.3.gz -> cx_connection.3.gz'; do
  grep -qF -- " $f" <<<"$listing" || { echo "outside_build: the package lacks ${f#.}" >&2; exit 1; }
done
check_documents "$pkgroot/usr"
# The package's Python copy loads the package's library, by its place.
loaded=$(env -u CXPLUGIN_LIBRARY -u LD_LIBRARY_PATH PYTHONDONTWRITEBYTECODE=1 \
  PYTHONPATH="$pkgroot/usr/lib/python3/dist-packages" /usr/bin/python3 -c 'from cxplugin import api; print(api.LIBRARY_PATH)')
[ "$loaded" = "$pkgroot/usr/lib/libcxplugin.so.3" ] ||
  { echo "outside_build: the package's Python copy loaded '$loaded', not the package's library" >&2; exit 1; }
pc_flags=$(PKG_CONFIG_PATH=$pkgroot/usr/lib/pkgconfig PKG_CONFIG_SYSROOT_DIR= pkg-config --cflags --libs cxplugin)
echo "the package's cxplugin.pc: $pc_flags"
[[ $pc_flags =~ ^-lcxplugin\ *$ ]] || { echo "outside_build: the package's cxplugin.pc names system paths" >&2; exit 1; }

# As a new user would: the demo in a tree that was never built, then the
# install (no display, so the demo opens no window). It must install what
# the full build does.
echo "== the quick start on a fresh tree: scripts/demo.sh, then cmake --install"
fresh=$work/fresh
mkdir "$fresh"
tar -C "$root" --exclude-vcs --exclude=./build --exclude=./dist --exclude=./.cache --exclude=./.wine \
  --exclude=__pycache__ --exclude='*.egg-info' -cf - . | tar -C "$fresh" -xf -
if ! (cd "$fresh" && env -u DISPLAY -u WAYLAND_DISPLAY CMAKE_BUILD_PARALLEL_LEVEL="$jobs" \
  bash scripts/demo.sh >"$work/demo.log" 2>&1); then
  cat "$work/demo.log"
  echo "outside_build: the demo failed on a fresh tree" >&2
  exit 1
fi
if ! cmake --install "$fresh/build/default" --prefix "$work/quick" >"$work/quick.log" 2>&1; then
  cat "$work/quick.log"
  echo "outside_build: cmake --install right after the demo failed" >&2
  exit 1
fi
diff <(cd "$prefix" && find . | sort) <(cd "$work/quick" && find . | sort) ||
  { echo "outside_build: the install after the demo holds other files than the full build's" >&2; exit 1; }
echo "outside build passed"

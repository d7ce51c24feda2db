#!/usr/bin/env bash
# Installs the default build into a temporary prefix and builds the sample
# host from that install as another project would: once through
# find_package(cxplugin), once through pkg-config. Each host runs against
# the installed user plug-in and its output is checked. Then makes the
# Debian package and lists its contents. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/default
jobs=$(nproc)

# Only what gets installed; the tests are not needed here.
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target cxplugin cxsim hello_client cxhost cxuserplugin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

echo "== install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
(cd "$prefix" && find . -type f -o -type l | sort)

soname=$(readelf -d "$prefix"/lib*/libcxplugin.so | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
echo "SONAME: $soname"
[ "$soname" = libcxplugin.so.3 ] || { echo "outside_build: unexpected SONAME '$soname'" >&2; exit 1; }

plugin=$(find "$prefix" -name cxuserplugin.so -print -quit)
pc=$(find "$prefix" -name cxplugin.pc -print -quit)
if [ -z "$plugin" ] || [ -z "$pc" ]; then
  echo "outside_build: the install lacks the user plug-in or cxplugin.pc" >&2
  exit 1
fi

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
  local expected=(
    'system message "cxplugin loaded, waiting for DLL name ..."'
    'system message "user plug-in: ready"'
    "system message \"... $plugin DLL loaded\""
    'system message "user plug-in: hello dome"'
    'request, answered with version 7, edition 0'
    'system message "user plug-in: server version 7, edition 0"'
    'system message "user plug-in: done"'
  )
  local line
  for line in "${expected[@]}"; do
    if ! grep -Fq -- "$line" "$out"; then
      echo "outside_build: the $label host's output lacks: $line" >&2
      return 1
    fi
  done
  # The plug-in's build date reaches the information answer.
  if ! grep -Eq 'plug-in information, version 3\.5, built "[^"]+" "[^"]+"' "$out" || ! grep -qx 'host: ok' "$out"; then
    echo "outside_build: the $label host's information answer or final status is wrong" >&2
    return 1
  fi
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
dpkg-deb -c "$deb"
echo "outside build passed"

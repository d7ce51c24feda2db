#!/usr/bin/env bash
# Installs what the build, the tests, the benchmarks and the fuzzers need on a
# fresh Debian machine (run as root), the Windows cross build and Wine
# included. Safe to run again.
set -euo pipefail

# Wine's 32-bit part comes from the i386 architecture (wine32:i386 is then
# missing, so the package lists are read again below).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

packages=(
  build-essential cmake ninja-build pkg-config binutils
  dpkg-dev file
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev xvfb xauth
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
  wine wine64 wine32:i386
  fonts-dejavu-core
  libboost-dev nlohmann-json3-dev libcpp-httplib-dev
  libavcodec-dev libavfilter-dev libavformat-dev libswscale-dev ffmpeg
  chromium chromium-driver python3-selenium
  python3 python3-pytest python3-setuptools python3-wheel python3-pip python3-venv python3-cffi python3-dev
  mono-devel libnunit-cil-dev nunit-console
  man-db
  tcpdump tshark libpcap-dev
  doxygen
  lld llvm
  liblo-dev liblo-tools python3-liblo
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Node.js and npm for the Node.js binding: Debian's, unless a node and an npm
# are already there. Then the binding's npm packages, as its lock file pins them.
node_packages=()
command -v node >/dev/null || node_packages+=(nodejs)
command -v npm >/dev/null || node_packages+=(npm)
if ((${#node_packages[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${node_packages[@]}"
fi
node_binding=$(dirname "$0")/../bindings/node
if [ ! -f "$node_binding/node_modules/.package-lock.json" ] ||
   [ "$node_binding/package-lock.json" -nt "$node_binding/node_modules/.package-lock.json" ]; then
  (cd "$node_binding" && npm ci --no-audit --no-fund)
fi

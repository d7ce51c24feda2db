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
  libcpp-httplib-dev nlohmann-json3-dev
  chromium chromium-driver python3-selenium
  python3 python3-pytest python3-setuptools python3-wheel python3-pip python3-venv
  man-db
  tcpdump tshark libpcap-dev
  doxygen
  lld llvm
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

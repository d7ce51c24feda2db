#!/usr/bin/env bash
# Installs what the build, the tests, the benchmarks and the fuzzers need on a
# fresh Debian machine (run as root). Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config binutils
  dpkg-dev file
  clang libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev xvfb xauth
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

#!/usr/bin/env bash
# Builds everything and runs every test: the Linux build's, then the
# Windows builds' under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
bash scripts/test_windows.sh

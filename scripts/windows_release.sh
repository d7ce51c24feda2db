#!/usr/bin/env bash
# Builds the Windows release archives, one per architecture:
#   dist/cxplugin-VERSION-win32.zip and dist/cxplugin-VERSION-win64.zip
# each holding bin/cxplugin.dll, bin/CaelixRemoteConsole.exe,
# lib/libcxplugin.dll.a (import library), include/cxplugin.h and cxplugin.hpp.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mkdir -p dist
# The presets' own build folders: after the Windows tests (scripts/test.sh)
# there is nothing left to build.
for preset in win32 win64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  (cd "build/$preset" && cpack -G ZIP -B "$OLDPWD/dist" >/dev/null)
done
rm -rf dist/_CPack_Packages

# Each archive must hold the five parts.
version=$(sed -n 's/^project(cxplugin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for preset in win32 win64; do
  archive="dist/cxplugin-$version-$preset.zip"
  listing=$(cmake -E tar tf "$archive")
  for part in bin/cxplugin.dll bin/CaelixRemoteConsole.exe lib/libcxplugin.dll.a include/cxplugin.h include/cxplugin.hpp; do
    if ! grep -qx "cxplugin-$version-$preset/$part" <<<"$listing"; then
      echo "windows_release: $archive lacks $part" >&2
      exit 1
    fi
  done
  echo "$archive: $(wc -c <"$archive") bytes"
done

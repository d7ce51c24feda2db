#!/usr/bin/env bash
# Builds the Windows release archives, one per architecture:
#   dist/cxplugin-VERSION-win32.zip and dist/cxplugin-VERSION-win64.zip
# checks that each holds exactly the kit's files (cmake/WindowsPackage.cmake
# says what they are) and prints the sizes.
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

# Each archive must hold these files and nothing else.
kit=(
  bin/cxplugin.dll bin/CaelixRemoteConsole.exe bin/cxsim.exe bin/hello_client.exe bin/cxhost.exe
  bin/cxuserplugin.dll bin/cxshow.exe
  lib/cxplugin.lib lib/libcxplugin.dll.a lib/cxplugin.def
  lib/cmake/cxplugin/cxpluginConfig.cmake lib/cmake/cxplugin/cxpluginConfigVersion.cmake
  include/cxplugin.h include/cxplugin.hpp
  examples/hello_client.c examples/host.cpp examples/user_plugin.c examples/show.cpp
  LICENSE.txt
)
version=$(sed -n 's/^project(cxplugin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for preset in win32 win64; do
  archive="dist/cxplugin-$version-$preset.zip"
  top="cxplugin-$version-$preset"
  expected=$(printf "$top/%s\n" "${kit[@]}" | sort)
  found=$(cmake -E tar tf "$archive" | grep -v '/$' | sort)
  if [ "$found" != "$expected" ]; then
    echo "windows_release: $archive does not hold the kit's files:" >&2
    diff <(echo "$expected") <(echo "$found") >&2
    exit 1
  fi
  unpacked=$(mktemp -d)
  (cd "$unpacked" && cmake -E tar xf "$OLDPWD/$archive")
  cmp -s LICENSE "$unpacked/$top/LICENSE.txt" ||
    { echo "windows_release: $archive: LICENSE.txt is not the project's LICENSE" >&2; exit 1; }
  echo "$archive: $(wc -c <"$archive") bytes, $(du -sb --apparent-size "$unpacked/$top" | cut -f1) bytes unpacked"
  (cd "$unpacked/$top" && for f in "${kit[@]}"; do printf '  %9d  %s\n' "$(wc -c <"$f")" "$f"; done)
  rm -rf "$unpacked"
done

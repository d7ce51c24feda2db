#!/usr/bin/env bash
# The installed C# assembly, run from its install with no library search path
# set, loads the library of that same install (its CxPlugin.dll.config maps
# "cxplugin" there), and the install carries the XML documentation.
#
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
folder=$prefix/lib/cli/cxplugin
for file in CxPlugin.dll CxPlugin.dll.config CxPlugin.xml; do
  [ -s "$folder/$file" ] || { echo "install_test: the install lacks lib/cli/cxplugin/$file" >&2; exit 1; }
done

cat >"$work/Probe.cs" <<'EOF'
using System;
using System.IO;
using System.Linq;

internal static class Probe
{
    private static void Main()
    {
        Console.WriteLine(CxPlugin.CxException.TextOf(CxPlugin.ResultCode.RangeNotPercent));
        Console.WriteLine(File.ReadLines("/proc/self/maps").Where(line => line.Contains("libcxplugin"))
                              .Select(line => line.Substring(line.IndexOf('/'))).Distinct().Single());
    }
}
EOF
mcs -nologo -r:System.Core.dll -r:"$folder/CxPlugin.dll" -out:"$work/Probe.exe" "$work/Probe.cs"
output=$(cd "$work" && env -u LD_LIBRARY_PATH -u MONO_PATH MONO_PATH="$folder" mono Probe.exe)
library=$(readlink -f "$(find "$prefix" -name libcxplugin.so.3 -print -quit)")
expected=$(printf '%s\n%s' "Range not percent" "$library")
if [ "$output" != "$expected" ]; then
  printf 'install_test: expected\n%s\nbut the installed assembly said\n%s\n' "$expected" "$output" >&2
  exit 1
fi
echo "the installed CxPlugin.dll loaded $library"

#!/usr/bin/env bash
# Runs the conversion table under Wine and natively (the Linux library's
# build) and requires the same output, line for line: the same frames and
# the same values read back on both platforms.
#
#   run_conversion_table.sh NATIVE_TABLE WINE TABLE_EXE CXPLUGIN_DLL
set -u
if [ $# -ne 4 ]; then
  echo "usage: $0 NATIVE_TABLE WINE TABLE_EXE CXPLUGIN_DLL" >&2
  exit 2
fi
native=$1 wine=$2 table=$3 dll=$4
if [ ! -x "$native" ]; then
  echo "run_conversion_table: no native conversion_table at $native (build the default preset first)" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$table" "$dll" "$work/"

"$native" >"$work/linux.txt" || { echo "run_conversion_table: the native table failed" >&2; exit 1; }
(cd "$work" && "$wine" "./$(basename "$table")") 2>"$work/wine.err" | tr -d '\r' >"$work/windows.txt"
if [ "${PIPESTATUS[0]}" -ne 0 ]; then
  echo "run_conversion_table: the Windows table failed" >&2
  cat "$work/wine.err" >&2
  exit 1
fi

lines=$(wc -l <"$work/linux.txt")
if ! cmp -s "$work/linux.txt" "$work/windows.txt"; then
  echo "run_conversion_table: $(diff "$work/linux.txt" "$work/windows.txt" | grep -c '^<') of $lines lines differ:" >&2
  diff "$work/linux.txt" "$work/windows.txt" | head -n 40 >&2
  exit 1
fi
echo "run_conversion_table: all $lines lines the same as the Linux library's"

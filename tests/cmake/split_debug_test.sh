#!/usr/bin/env bash
# A release build's binaries as they ship: installed from the build tree (or,
# for a binary the install leaves out, as built), each has no debug section
# and a .gnu_debuglink naming NAME.debug beside it, with the CRC of that
# file; the debug file carries the DWARF sections and the symbol table.
# Exits 77 (skipped) when the build tree is not there.
# usage: split_debug_test.sh --build-dir=DIR --objdump=PROGRAM --objcopy=PROGRAM
#          (--installed=PATH_IN_PREFIX | --built=PATH)...
set -uo pipefail

binaries=()
for argument in "$@"; do
  case "$argument" in
    --build-dir=*) build_dir="${argument#*=}" ;;
    --objdump=*) objdump="${argument#*=}" ;;
    --objcopy=*) objcopy="${argument#*=}" ;;
    --installed=*) binaries+=("installed:${argument#*=}") ;;
    --built=*) binaries+=("built:${argument#*=}") ;;
    *) echo "unknown argument $argument" >&2; exit 2 ;;
  esac
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ ! -f "$build_dir/cmake_install.cmake" ]; then
  echo "skipped: no build tree at $build_dir"
  exit 77
fi
scratch="$build_dir/split-debug"
prefix="$scratch/prefix"
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install: $(cat "$scratch/install.log")"

sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'; }

for entry in "${binaries[@]}"; do
  case "$entry" in
    installed:*) binary="$prefix/${entry#installed:}" ;;
    built:*) binary="${entry#built:}" ;;
  esac
  [ -f "$binary" ] || fail "no $binary"
  name="$(basename "$binary")"
  debug_file="$(dirname "$binary")/$name.debug"

  debug_sections="$(sections "$binary" | grep -E '^\.(debug_|zdebug_|stab)')"
  [ -z "$debug_sections" ] || fail "$name keeps debug sections: $debug_sections"
  "$objdump" -t "$binary" | grep -q 'no symbols' || fail "$name keeps its symbol table"

  "$objcopy" --dump-section ".gnu_debuglink=$scratch/$name.link" "$binary" "$scratch/$name.copy" 2>"$scratch/$name.err" ||
    fail "$name has no .gnu_debuglink: $(cat "$scratch/$name.err")"
  # The section: the file name, NUL-padded to four bytes, then its CRC-32.
  python3 - "$scratch/$name.link" "$name.debug" "$debug_file" <<'PY' || fail "$name: its debuglink does not name $debug_file"
import struct, sys, zlib
link, expected_name, debug_file = open(sys.argv[1], "rb").read(), sys.argv[2], sys.argv[3]
named = link[: link.index(b"\0")].decode()
(crc,) = struct.unpack("<I", link[-4:])
actual = zlib.crc32(open(debug_file, "rb").read())
print(f"{expected_name}: debuglink names {named}, CRC {crc:08x}, file CRC {actual:08x}")
sys.exit(0 if named == expected_name and crc == actual else 1)
PY

  for section in .debug_info .debug_line; do
    sections "$debug_file" | grep -qx -- "$section" || fail "$name.debug has no $section"
  done
  "$objdump" -t "$debug_file" | grep -q 'no symbols' && fail "$name.debug has no symbol table"
  echo "ok: $name: stripped ($(stat -c %s "$binary") bytes), debug information in $name.debug ($(stat -c %s "$debug_file") bytes)"
done
# Kept only when a check fails.
rm -rf "$scratch"

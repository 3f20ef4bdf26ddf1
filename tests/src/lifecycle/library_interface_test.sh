#!/usr/bin/env bash
# The quorvan library exports exactly the C functions of quorvan.h, by
# undecorated name; the DLL needs no compiler runtime DLL beside it.
# usage: library_interface_test.sh LIBRARY_FILE
set -uo pipefail

library="$1"
expected="quorvan_get_stats quorvan_run quorvan_run_config quorvan_run_result_text quorvan_set_log_callback quorvan_stop quorvan_stop_result_text quorvan_version"
status=0

if [[ "$library" == *.dll ]]; then
  dump="$(x86_64-w64-mingw32-objdump -p "$library")" || { echo "FAIL: cannot read $library"; exit 1; }
  exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' <<<"$dump" | sort | xargs)"
  system_dlls=(kernel32.dll msvcrt.dll ws2_32.dll mswsock.dll)
  for dll in $(sed -n 's/^\s*DLL Name: //p' <<<"$dump"); do
    if ! printf '%s\n' "${system_dlls[@]}" | grep -qixF "$dll"; then
      echo "FAIL: $library imports $dll, which is not a system DLL"
      status=1
    fi
  done
else
  exports="$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWw]$/ {print $3}' | sort | xargs)"
fi

if [ "$exports" != "$expected" ]; then
  echo "FAIL: $library exports '$exports', expected '$expected'"
  status=1
fi
[ "$status" -eq 0 ] && echo "ok: $library exports $exports"
exit "$status"

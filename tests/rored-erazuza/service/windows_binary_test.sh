#!/usr/bin/env bash
# trelvis.exe imports only system DLLs and embeds a manifest asking for asInvoker.
# usage: windows_binary_test.sh TRELVIS_EXE
set -uo pipefail

exe="$1"
system_dlls=(advapi32.dll fwpuclnt.dll iphlpapi.dll kernel32.dll msvcrt.dll ole32.dll rpcrt4.dll
  shell32.dll user32.dll ws2_32.dll)
status=0

imports="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')"
[ -n "$imports" ] || { echo "FAIL: no imports read from $exe"; exit 1; }
for dll in $imports; do
  if ! printf '%s\n' "${system_dlls[@]}" | grep -qixF "$dll"; then
    echo "FAIL: $exe imports $dll, which is not a system DLL"
    status=1
  fi
done

manifest="$(x86_64-w64-mingw32-windres --input "$exe" --output-format=rc 2>&1)"
if ! grep -q 'requestedExecutionLevel level=""asInvoker""' <<<"$manifest"; then
  echo "FAIL: no asInvoker manifest in $exe"
  status=1
fi
[ "$status" -eq 0 ] && echo "ok: $(wc -w <<<"$imports") system DLLs and the asInvoker manifest"
exit "$status"

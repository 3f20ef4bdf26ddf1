# Helpers for the tests that run trelvis.exe as a service under Wine in a
# network namespace of their own, with the stand-in fwpuclnt.dll and the
# recording netsh.exe/route.exe in the prefix's system32 (trelvis.exe runs the
# tools from the system directory only). Source wine_test_lib.sh first.

skip() {
  echo "SKIP: $*"
  exit 77
}

# The arguments the tests share: WORK_DIR WINE_RUN TRELVIS_EXE
# TRELVIS_REQUEST_EXE FAKE_TOOL_EXE FWPUCLNT_DLL, and the namespace's name.
# Skips without root; makes WORK_DIR afresh and a Wine prefix in it whose
# wineserver and services live in the namespace.
begin_namespace_test() {
  [ "$(id -u)" -eq 0 ] || skip "needs root to create a network namespace"
  work="$1"
  wine_run="$2"
  trelvis="$3"
  request="$4"
  fake_tool="$5"
  fwpuclnt="$6"
  ns="$7"
  service=zeqTrelvis
  rm -rf "$work"
  mkdir -p "$work"
  scratch="$work"
  prefix="$work/wineprefix"
  wine_prefix_command=(ip netns exec "$ns" env WINEPREFIX="$prefix"
    WINEDLLOVERRIDES="mscoree,mshtml=;fwpuclnt=n;netsh.exe,route.exe=n,b")
}

# Ends the prefix's wineserver and deletes the namespace.
remove_wine_namespace() {
  if ip netns list | grep -qw "$ns"; then
    ip netns exec "$ns" env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
    ip netns delete "$ns"
  fi
}

# The TAP adapter is one end of a veth pair with the address the DNS block
# looks for; the uplink carries the default route through a made-up next hop.
# Exits 77 (skipped) when the namespace cannot be created.
make_wine_namespace() {
  ip netns add "$ns" || skip "cannot create a network namespace"
  ip -n "$ns" link set lo up &&
    ip -n "$ns" link add zeq-route-tap0 type veth peer name zeq-tap-peer &&
    ip -n "$ns" addr add 10.0.85.2/24 dev zeq-route-tap0 &&
    ip -n "$ns" link set zeq-tap-peer up &&
    ip -n "$ns" link set zeq-route-tap0 up &&
    ip -n "$ns" link add zeq-up0 type veth peer name zeq-up1 &&
    ip -n "$ns" addr add 192.0.2.2/24 dev zeq-up0 &&
    ip -n "$ns" link set zeq-up1 up &&
    ip -n "$ns" link set zeq-up0 up &&
    ip -n "$ns" route add default via 192.0.2.1 ||
    fail "could not set up the namespace $ns"
}

# Copies trelvis.exe, trelvis-request.exe and the engine stand-in into DIR,
# with recording tools planted beside them that must never run (they would
# log to DIR/runs.log), and puts the recording tools into system32, where
# they log to $wine_runs.
# usage: install_recording_service DIR TRELVIS_EXE TRELVIS_REQUEST_EXE FAKE_TOOL_EXE FWPUCLNT_DLL
install_recording_service() {
  local dir="$1" trelvis_exe="$2" request_exe="$3" fake_tool_exe="$4" fwpuclnt_dll="$5" tool
  mkdir -p "$dir"
  cp "$trelvis_exe" "$request_exe" "$fwpuclnt_dll" "$dir/" &&
    cp "$fake_tool_exe" "$dir/netsh.exe" &&
    cp "$fake_tool_exe" "$dir/route.exe" || fail "could not copy the service and its stand-ins"
  # The overrides go into the prefix's registry as well: a service gets the
  # service manager's environment, not the one of the command that starts it.
  wine_out reg add 'HKCU\Software\Wine\DllOverrides' /v fwpuclnt /d native /f >/dev/null ||
    fail "could not set the fwpuclnt override"
  for tool in netsh route; do
    wine_out reg add 'HKCU\Software\Wine\DllOverrides' /v "$tool.exe" /d native,builtin /f >/dev/null ||
      fail "could not set the $tool.exe override"
  done
  local system32="$prefix/drive_c/windows/system32"
  cp "$fake_tool_exe" "$system32/netsh.exe" &&
    cp "$fake_tool_exe" "$system32/route.exe" || fail "could not put the recording tools into $system32"
  wine_runs="$system32/runs.log"
}

# Waits until the log holds the count of lines; 60 s at most.
wait_for_lines() {
  local log="$1" count="$2" i
  for i in $(seq 1 300); do
    [ "$(wc -l 2>/dev/null <"$log" || echo 0)" -ge "$count" ] && return 0
    sleep 0.2
  done
  return 1
}

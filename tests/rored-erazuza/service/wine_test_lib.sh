# Helpers for the tests that drive trelvis.exe as a service under Wine.
# The sourcing script sets: wine_run (scripts/wine-run), scratch (a directory
# of its own) and service (the service name); wine_prefix_command may put a
# command in front of wine_run (for instance `ip netns exec NAME env ...`).
wine_prefix_command=()

# Wine's long-lived processes inherit the descriptors of the command that
# starts them, so its output goes to a file, never straight into a pipe.
wine_out() {
  "${wine_prefix_command[@]}" "$wine_run" "$@" >"$scratch/out" 2>&1 </dev/null
  local status=$?
  tr -d '\r' <"$scratch/out"
  return "$status"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

remove_service() {
  wine_out sc stop "$service" >/dev/null
  wine_out sc delete "$service" >/dev/null
}

# Waits until `sc query` shows the state; 20 s at most.
wait_for_state() {
  local state="$1" i
  for i in $(seq 1 100); do
    wine_out sc query "$service" | grep -q "STATE.*$state" && return 0
    sleep 0.2
  done
  wine_out sc query "$service" >&2
  return 1
}

# Installs the executable as the service and starts it; fails the test when
# it does not reach RUNNING.
install_and_start() {
  local binpath
  binpath="$(wine_out winepath -w "$1")" || fail "winepath: $binpath"
  wine_out sc create "$service" binpath= "$binpath" >/dev/null || fail "sc create"
  wine_out sc start "$service" >/dev/null
  wait_for_state RUNNING || fail "the service did not reach RUNNING"
}

# The pipe's first instance may still be on its way: 10 s at most.
wait_for_pipe() {
  local request="$1" i
  for i in $(seq 1 50); do
    wine_out "$request" '{"action":"probe"}' >/dev/null && return 0
    sleep 0.2
  done
  fail "the service does not answer on its pipe"
}

# Links for routing in the namespace $1: the TAP adapter is one end of a veth
# pair with the address the DNS block looks for; the uplink carries the
# default route through a made-up next hop.
add_routing_links() {
  local ns="$1"
  ip -n "$ns" link set lo up &&
    ip -n "$ns" link add zeq-route-tap0 type veth peer name zeq-tap-peer &&
    ip -n "$ns" addr add 10.0.85.2/24 dev zeq-route-tap0 &&
    ip -n "$ns" link set zeq-tap-peer up &&
    ip -n "$ns" link set zeq-route-tap0 up &&
    ip -n "$ns" link add zeq-up0 type veth peer name zeq-up1 &&
    ip -n "$ns" addr add 192.0.2.2/24 dev zeq-up0 &&
    ip -n "$ns" link set zeq-up1 up &&
    ip -n "$ns" link set zeq-up0 up &&
    ip -n "$ns" route add default via 192.0.2.1
}

# Puts the recording tool $1 into the prefix's system32 as netsh.exe and
# route.exe and prefers them, and the filtering-engine stand-in, to Wine's
# own. The overrides go into the prefix's registry: a service gets the
# service manager's environment, not the one of the command that starts it.
# Sets system32; the tools log to runs.log there and read script.env there.
use_recording_tools() {
  local fake_tool="$1" tool
  wine_out reg add 'HKCU\Software\Wine\DllOverrides' /v fwpuclnt /d native /f >/dev/null ||
    fail "could not set the fwpuclnt override"
  for tool in netsh route; do
    wine_out reg add 'HKCU\Software\Wine\DllOverrides' /v "$tool.exe" /d native,builtin /f >/dev/null ||
      fail "could not set the $tool.exe override"
  done
  system32="$prefix/drive_c/windows/system32"
  cp "$fake_tool" "$system32/netsh.exe" &&
    cp "$fake_tool" "$system32/route.exe" || fail "could not put the recording tools into $system32"
}

# Wine in the network namespace $ns with the prefix $prefix, preferring the
# recording tools and the filtering-engine stand-in to its own.
run_wine_in_namespace() {
  wine_prefix_command=(ip netns exec "$ns" env WINEPREFIX="$prefix"
    WINEDLLOVERRIDES="mscoree,mshtml=;fwpuclnt=n;netsh.exe,route.exe=n,b")
}

# Ends the prefix's wineserver in the namespace $ns, then the namespace.
remove_namespace() {
  if ip netns list | grep -qw "$ns"; then
    ip netns exec "$ns" env WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
    ip netns delete "$ns"
  fi
}

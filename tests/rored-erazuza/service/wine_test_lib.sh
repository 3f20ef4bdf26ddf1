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


#!/usr/bin/env bash
# trelvis.exe as a real service under Wine: installed and started with sc,
# answering on the named pipe, stopped and deleted again.
# usage: wine_service_test.sh TRELVIS_EXE TRELVIS_REQUEST_EXE WINE_RUN
set -uo pipefail

trelvis="$1"
request="$2"
wine_run="$3"
service=zeqTrelvis
scratch="$(mktemp -d)"

# Wine's long-lived processes inherit the descriptors of the command that
# starts them, so its output goes to a file, never straight into a pipe.
wine_out() {
  "$wine_run" "$@" >"$scratch/out" 2>&1 </dev/null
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

cleanup() {
  remove_service
  rm -rf "$scratch"
}
trap cleanup EXIT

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

expect_reply() {
  local what="$1" json="$2" expected="$3" actual
  actual="$(wine_out "$request" "$json")" || fail "$what: trelvis-request failed: $actual"
  [ "$actual" = "$expected" ] || fail "$what: got '$actual', expected '$expected'"
  echo "ok: $what"
}

remove_service  # one left behind by an earlier run

binpath="$(wine_out winepath -w "$trelvis")" || fail "winepath: $binpath"
wine_out sc create "$service" binpath= "$binpath" >/dev/null || fail "sc create"
wine_out sc start "$service" >/dev/null
wait_for_state RUNNING || fail "the service did not reach RUNNING"

# The pipe's first instance may still be on its way.
for i in $(seq 1 50); do
  wine_out "$request" '{"action":"probe"}' >/dev/null && break
  sleep 0.2
done

expect_reply "an unknown action" '{"action":"bogus"}' \
  '{"action":"bogus", "statusCode": 1, "errorMessage": "", "connectionStatus":0 }'
# Wine has no filtering engine: the configuration stops at the DNS block.
expect_reply "configureRouting ends at the DNS block" \
  '{"action":"configureRouting","parameters":{"proxyIp":"127.0.0.1","tapDeviceName":"zeq-route-tap0"}}' \
  '{"action":"configureRouting", "statusCode": 1, "errorMessage": "", "connectionStatus":0 }'

# Nothing was recorded by the failed configuration, so a reset has nothing to undo.
closed="$(wine_out "$request" '{"action":"resetRouting"}')"
[ $? -eq 3 ] && [ "$closed" = "the service closed the connection" ] ||
  fail "resetRouting with nothing configured: '$closed'"
echo "ok: resetRouting with nothing configured closes the connection"

wine_out sc stop "$service" >/dev/null
wait_for_state STOPPED || fail "the service did not stop"
echo "ok: sc stop leaves the service STOPPED"

wine_out sc delete "$service" >/dev/null || fail "sc delete"
echo "ok: sc delete"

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

# shellcheck source=wine_test_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"

cleanup() {
  remove_service
  rm -rf "$scratch"
}
trap cleanup EXIT

expect_reply() {
  local what="$1" json="$2" expected="$3" actual
  actual="$(wine_out "$request" "$json")" || fail "$what: trelvis-request failed: $actual"
  [ "$actual" = "$expected" ] || fail "$what: got '$actual', expected '$expected'"
  echo "ok: $what"
}

remove_service  # one left behind by an earlier run

install_and_start "$trelvis"
wait_for_pipe "$request"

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

#!/usr/bin/env bash
# trelvis.exe as a service under Wine, in a network namespace of its own, with
# route tools that take their time (scripted through script.env beside them,
# since a service does not get the test's environment):
# - a tool that hangs is ended at the service's bound for a child, the
#   configure answers statusCode 1, and the service goes on serving;
# - a stop while a slow tool runs shows STOP_PENDING under sc query until the
#   running action has ended, and STOPPED only after it.
# usage: wine_slow_tool_test.sh WORK_DIR WINE_RUN TRELVIS_EXE TRELVIS_REQUEST_EXE
#          FAKE_TOOL_EXE FWPUCLNT_DLL
# Exits 77 (skipped) without root.
set -uo pipefail

# The service's bound for one route command, in seconds.
child_bound=30

# shellcheck source=wine_test_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"
# shellcheck source=wine_namespace_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_namespace_lib.sh"
begin_namespace_test "$@" "zeq-wine-slow-tool-$$"
trap remove_wine_namespace EXIT
make_wine_namespace

configure='{"action":"configureRouting","parameters":{"proxyIp":"192.0.2.10","tapDeviceName":"zeq-route-tap0","tapDeviceGatewayIp":"10.0.85.1","isAutoConnect":true}}'
reply() {
  echo "{\"action\":\"$1\", \"statusCode\": $2, \"errorMessage\": \"\", \"connectionStatus\":0 }"
}

install_recording_service "$work/service" "$trelvis" "$request" "$fake_tool" "$fwpuclnt"
runs="$wine_runs"
system32="$(dirname "$wine_runs")"
# The first split route's add form hangs and its set form fails, so that the
# configure stops at the hanging command.
printf 'ZEQ_FAKE_TOOL_HANG_MS=%s\nZEQ_FAKE_TOOL_HANG_ON=add route 0.0.0.0/1\nZEQ_FAKE_TOOL_FAIL_ON=set route 0.0.0.0/1\n' \
  $(((child_bound + 60) * 1000)) >"$system32/script.env"
install_and_start "$work/service/trelvis.exe"
wait_for_pipe "$work/service/trelvis-request.exe"

started=$SECONDS
answer="$(wine_out "$work/service/trelvis-request.exe" "$configure")"
took=$((SECONDS - started))
[ "$answer" = "$(reply configureRouting 1)" ] || fail "the configure with a hanging tool answered '$answer'"
[ "$took" -ge "$child_bound" ] && [ "$took" -le $((child_bound + 15)) ] ||
  fail "the configure with a hanging tool answered after $took s, not at the ${child_bound} s bound"
grep -q '|add|route|0.0.0.0/1|' "$runs" || fail "the hanging tool never ran"
echo "ok: a hanging tool was ended after $took s and the configure answered statusCode 1"
wait_for_pipe "$work/service/trelvis-request.exe"
echo "ok: the service goes on serving after a hanging tool"

# A slow tool: the stop waits for the action it holds up.
slow_seconds=8
printf 'ZEQ_FAKE_TOOL_HANG_MS=%s\nZEQ_FAKE_TOOL_HANG_ON=add route 0.0.0.0/1\n' $((slow_seconds * 1000)) \
  >"$system32/script.env"
: >"$runs"
"${wine_prefix_command[@]}" "$wine_run" "$work/service/trelvis-request.exe" "$configure" \
  >"$work/slow-configure.out" 2>&1 </dev/null &
configure_pid=$!
for _ in $(seq 1 100); do
  grep -q '|add|route|0.0.0.0/1|' "$runs" && break
  sleep 0.2
done
grep -q '|add|route|0.0.0.0/1|' "$runs" || fail "the slow tool never started"
slow_started=$SECONDS
wine_out sc stop "$service" >/dev/null
wine_out sc query "$service" | grep -q "STATE.*STOP_PENDING" ||
  fail "sc query did not show STOP_PENDING while the slow tool ran: $(cat "$scratch/out")"
echo "ok: STOP_PENDING while the slow tool runs"
wait_for_state STOPPED || fail "the service did not stop after the slow tool"
stopped_after=$((SECONDS - slow_started))
[ "$stopped_after" -ge $((slow_seconds - 2)) ] ||
  fail "STOPPED came $stopped_after s after the slow tool started, before it could have ended"
echo "ok: STOPPED once the slow tool had ended ($stopped_after s after it started)"
wait "$configure_pid"
wine_out sc delete "$service" >/dev/null || fail "sc delete"

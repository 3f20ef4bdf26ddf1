#!/usr/bin/env bash
# trelvis.exe follows a change of the default route under Wine, where no
# route notification ever comes: only its periodic read of the forward table
# sees the change. The service runs in a network namespace of its own (see
# wine_namespace_lib.sh); a client configures and keeps its connection open
# (its end would reset), the default route moves to a second uplink, and the
# proxy host route and the 16 special networks must move to it.
# usage: wine_netchange_test.sh WORK_DIR WINE_RUN TRELVIS_EXE TRELVIS_REQUEST_EXE
#          FAKE_TOOL_EXE FWPUCLNT_DLL
# Exits 77 (skipped) without root.
set -uo pipefail

# shellcheck source=wine_test_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"
# shellcheck source=wine_namespace_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_namespace_lib.sh"
begin_namespace_test "$@" "trelvis-netchange-$$"
client_pid=""
reader_pid=""

end_client() {
  local pid
  for pid in $client_pid $reader_pid; do
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  client_pid=""
  reader_pid=""
}

cleanup() {
  end_client
  remove_wine_namespace
}
trap cleanup EXIT

make_wine_namespace
ip -n "$ns" link add zeq-up2 type veth peer name zeq-up3 &&
  ip -n "$ns" addr add 198.51.100.2/24 dev zeq-up2 &&
  ip -n "$ns" link set zeq-up3 up &&
  ip -n "$ns" link set zeq-up2 up || fail "could not add the second uplink"
new_uplink="$(ip -n "$ns" -o link show zeq-up2 | cut -d: -f1)"

install_recording_service "$work/service" "$trelvis" "$request" "$fake_tool" "$fwpuclnt"
install_and_start "$work/service/trelvis.exe"
wait_for_pipe "$work/service/trelvis-request.exe"

# The configuration, then more requests than the client can write replies
# for: its output is a pipe that is read for the first reply only, so it
# blocks once the pipe is full and holds the connection open until it is
# killed.
configure='{"action":"configureRouting","parameters":{"proxyIp":"192.0.2.10","tapDeviceName":"zeq-route-tap0","tapDeviceGatewayIp":"10.0.85.1","isAutoConnect":true}}'
mapfile -t idle < <(yes x | head -n 2000)
mkfifo "$work/client.fifo" || fail "mkfifo"
(head -n 1 >"$work/client.out"; sleep 120) <"$work/client.fifo" &
reader_pid=$!
"${wine_prefix_command[@]}" "$wine_run" "$work/service/trelvis-request.exe" "$configure" "${idle[@]}" \
  >"$work/client.fifo" 2>"$work/client.err" </dev/null &
client_pid=$!
wait_for_lines "$work/client.out" 1 || fail "no reply to the configuration: $(cat "$work/client.err")"
[ "$(head -n 1 "$work/client.out" | tr -d '\r')" = \
  '{"action":"configureRouting", "statusCode": 0, "errorMessage": "", "connectionStatus":0 }' ] ||
  fail "the configuration was answered: $(head -n 1 "$work/client.out")"
wait_for_lines "$wine_runs" 22 || fail "trelvis.exe ran $(wc -l <"$wine_runs" 2>/dev/null) commands"

changed_ms="$(date +%s%3N)"
ip -n "$ns" route replace default via 198.51.100.1 dev zeq-up2 || fail "could not move the default route"
# The periodic read comes within 2 s; the 34 runs of the move follow, each a
# Wine process of its own.
for _ in $(seq 1 1500); do
  [ "$(wc -l <"$wine_runs")" -gt 22 ] && break
  sleep 0.01
done
started_ms="$(date +%s%3N)"
[ "$(wc -l <"$wine_runs")" -gt 22 ] || fail "no move within 15 s"
wait_for_lines "$wine_runs" 56 || fail "the move ran $(($(wc -l <"$wine_runs") - 22)) commands"
moved_ms="$(date +%s%3N)"
echo "figure: under Wine the move started $((started_ms - changed_ms)) ms after the default route changed, the 17 routes were moved after $((moved_ms - changed_ms)) ms"
# The read's 2 s, and the first tool's start under Wine.
[ $((started_ms - changed_ms)) -le 3000 ] || fail "the move started $((started_ms - changed_ms)) ms after the change"

expected_move() {
  local network via="|198.51.100.1|if|$new_uplink"
  local networks=(0.0.0.0/8 10.0.0.0/8 100.64.0.0/10 169.254.0.0/16 172.16.0.0/12 192.0.0.0/24
    192.0.2.0/24 192.31.196.0/24 192.52.193.0/24 192.88.99.0/24 192.168.0.0/16 192.175.48.0/24
    198.18.0.0/15 198.51.100.0/24 203.0.113.0/24 240.0.0.0/4)
  echo "route|delete|192.0.2.10"
  for network in "${networks[@]}"; do echo "route|delete|$network"; done
  echo "route|change|192.0.2.10$via"
  for network in "${networks[@]}"; do echo "route|change|$network$via"; done
}
if ! diff -u <(expected_move) <(tail -n +23 "$wine_runs" | tr -d '\r') >"$work/move.diff"; then
  cat "$work/move.diff" >&2
  fail "trelvis.exe's move differs"
fi
echo "ok: trelvis.exe moved the proxy host route and the 16 special networks to the new uplink"

# The client's end resets, with the configuration's own deletes.
end_client
reader_pid=""
wait_for_lines "$wine_runs" 78 || fail "the disconnect ran $(($(wc -l <"$wine_runs") - 56)) commands"
[ "$(tail -n +57 "$wine_runs" | grep -c '|delete|')" -eq 22 ] || fail "the disconnect did not delete 22 routes"
echo "ok: the end of the connection reset routing after the move"
wine_out sc stop "$service" >/dev/null
wait_for_state STOPPED || fail "the service did not stop"

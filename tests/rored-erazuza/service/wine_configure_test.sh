#!/usr/bin/env bash
# trelvis.exe configures and resets routing for real under Wine: Wine runs in
# a network namespace of its own, whose links it shows as adapters and whose
# routes it shows in the forward table; a stand-in fwpuclnt.dll records the
# filtering-engine calls, and recording netsh.exe/route.exe in the prefix's
# system32 record the route commands (trelvis.exe runs the tools from the
# system directory only: copies planted beside it must never run). The route
# commands must be those the Linux build gives for the same requests in the
# same namespace.
# usage: wine_configure_test.sh WORK_DIR WINE_RUN TRELVIS_EXE TRELVIS_REQUEST_EXE
#          FAKE_TOOL_EXE FWPUCLNT_DLL LINUX_BUILD_DIR
# Exits 77 (skipped) without root or without the Linux build to compare with.
set -uo pipefail

# shellcheck source=wine_test_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_test_lib.sh"
# shellcheck source=wine_namespace_lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_namespace_lib.sh"
linux_build="$7"
begin_namespace_test "${@:1:6}" "zeq-wine-configure-$$"
linux_trelvis="$linux_build/rored-erazuza/service/trelvis"
linux_request="$linux_build/tools/trelvis-request/trelvis-request"
linux_fake_tool="$linux_build/tests/fixtures/fake_tools/zeq_fake_tool"
for program in "$linux_trelvis" "$linux_request" "$linux_fake_tool"; do
  [ -x "$program" ] || skip "$program is missing: build the linux preset first"
done

linux_pid=""

cleanup() {
  if [ -n "$linux_pid" ]; then
    kill "$linux_pid" 2>/dev/null
    wait "$linux_pid" 2>/dev/null
  fi
  remove_wine_namespace
}
trap cleanup EXIT

make_wine_namespace

configure='{"action":"configureRouting","parameters":{"proxyIp":"192.0.2.10","tapDeviceName":"zeq-route-tap0","tapDeviceGatewayIp":"10.0.85.1","isAutoConnect":true}}'
reset='{"action":"resetRouting"}'
ok_reply() {
  echo "{\"action\":\"$1\", \"statusCode\": 0, \"errorMessage\": \"\", \"connectionStatus\":0 }"
}
# One connection that configures and resets, then one that configures and
# disconnects, which resets too: 22 commands each time.
expected_replies="$(ok_reply configureRouting; ok_reply resetRouting; ok_reply configureRouting)"
expected_runs=88

# Sends the two connections' requests with the given trelvis-request command.
send_requests() {
  local what="$1" replies
  shift
  replies="$("$@" "$configure" "$reset" | tr -d '\r'; "$@" "$configure" | tr -d '\r')"
  [ "$replies" = "$expected_replies" ] || fail "$what: the replies were
$replies
expected
$expected_replies"
}

# The Linux build, with the fake tools on PATH.
mkdir -p "$work/linux-tools" "$work/linux-run"
cp "$linux_fake_tool" "$work/linux-tools/netsh" &&
  cp "$linux_fake_tool" "$work/linux-tools/route" || fail "could not copy the fake tools"
linux_env=(ip netns exec "$ns" env TRELVIS_RUNTIME_DIR="$work/linux-run")
"${linux_env[@]}" PATH="$work/linux-tools:$PATH" ZEQ_FAKE_TOOL_LOG="$work/linux-runs.log" \
  "$linux_trelvis" >"$work/linux-trelvis.out" 2>"$work/linux-trelvis.err" </dev/null &
linux_pid=$!
for i in $(seq 1 50); do
  [ -S "$work/linux-run/zeqTrelvisPipe" ] && break
  sleep 0.2
done
send_requests "trelvis (Linux)" "${linux_env[@]}" "$linux_request"
wait_for_lines "$work/linux-runs.log" "$expected_runs" || fail "trelvis (Linux) ran $(wc -l <"$work/linux-runs.log") commands"
kill "$linux_pid"
wait "$linux_pid"
linux_pid=""
echo "ok: trelvis (Linux) in the namespace: $(wc -l <"$work/linux-runs.log") route commands"

# trelvis.exe as a service with the engine stand-in beside it.
install_recording_service "$work/service" "$trelvis" "$request" "$fake_tool" "$fwpuclnt"
planted_runs="$work/service/runs.log"
engine_calls="$work/service/fwpuclnt-calls.log"
install_and_start "$work/service/trelvis.exe"
wait_for_pipe "$work/service/trelvis-request.exe"
send_requests "trelvis.exe" wine_out "$work/service/trelvis-request.exe"
wait_for_lines "$wine_runs" "$expected_runs" || fail "trelvis.exe ran $(wc -l <"$wine_runs" 2>/dev/null) commands"
wine_out sc stop "$service" >/dev/null
wait_for_state STOPPED || fail "the service did not stop"
wine_out sc delete "$service" >/dev/null || fail "sc delete"

# Wine does not number its adapters as Linux does, and its GetBestInterfaceEx
# fails for ::1 (50): the IPv6 routes then name interface -1, as the routing
# code prints its 0xFFFFFFFF "no interface". Indexes are compared apart.
without_indexes() {
  sed -E 's/(interface="?)-?[0-9]+/\1#/; s/\|if\|-?[0-9]+$/|if|#/' "$1"
}
if ! diff -u <(without_indexes "$work/linux-runs.log") <(without_indexes "$wine_runs") >"$work/runs.diff"; then
  cat "$work/runs.diff" >&2
  fail "trelvis.exe's route commands differ from the Linux build's"
fi
[ "$(wc -l <"$wine_runs")" -eq "$expected_runs" ] || fail "trelvis.exe ran $(wc -l <"$wine_runs") commands"
ipv6_indexes="$(grep -o '|ipv6|.*interface=[^|]*' "$wine_runs" | sed 's/.*interface=//' | sort -u)"
[ "$ipv6_indexes" = "-1" ] || fail "the IPv6 routes named interface '$ipv6_indexes', expected -1"
echo "ok: trelvis.exe ran the Linux build's $(wc -l <"$wine_runs") route commands, IPv6 on interface -1"
[ ! -e "$planted_runs" ] || fail "tools planted beside trelvis.exe ran: $(head -3 "$planted_runs")"
echo "ok: the tools ran from system32; those planted beside trelvis.exe never ran"

# Wine 8 numbers the namespace's adapters by their link indexes.
tap_index="$(ip -n "$ns" -o link show zeq-route-tap0 | cut -d: -f1)"
uplink_index="$(ip -n "$ns" -o link show zeq-up0 | cut -d: -f1)"
route_indexes="$(grep -o '|if|[0-9-]*$' "$wine_runs" | sort -u)"
[ "$route_indexes" = "|if|$uplink_index" ] ||
  fail "the previous-gateway routes named '$route_indexes', expected the uplink's index $uplink_index"

# Sublayer keys and filter ids are the engine's own: each becomes a name by
# order of first appearance, so that the deletes can be matched to the adds.
# A key that turns up again as a new sublayer would show as a repeated name.
named_keys_and_ids() {
  awk '{
    for (f = 1; f <= NF; ++f) {
      if ($f ~ /^key=\{/ && $f !~ /\{00000000-0000-0000-0000-000000000000\}/ ||
          $f ~ /^sublayer=\{/) {
        split($f, kv, "=")
        if (!(kv[2] in keys)) keys[kv[2]] = "KEY" ++nkeys
        $f = kv[1] "=" keys[kv[2]]
      } else if ($f ~ /^id=[0-9]+$/) {
        split($f, kv, "=")
        if (!(kv[2] in ids)) ids[kv[2]] = "ID" ++nids
        $f = "id=" ids[kv[2]]
      }
    }
    print
  }' "$1"
}
v4_layer="{c38d57d1-05a7-4c33-904f-7fbceee60e82}"
v6_layer="{4a72393b-319f-44bc-84c3-ba54dcb3b6b4}"
# handle, sublayer, id, layer, protocol
block_filter() {
  echo "FwpmFilterAdd0 handle=$1 key={00000000-0000-0000-0000-000000000000} name=\"zeqTrelvis\" description=null flags=0x0 provider=null layer=$4 sublayer=$2 weight=uint64:10 conditions=2 [{3971ef2b-623e-4f9a-8cb1-6e79b806b9a7} equal uint8:$5] [{c35a604d-d22b-4e1a-91b4-68f674ee674b} equal uint16:53] action=0x1001 sd=null -> 0 id=$3"
}
# handle, sublayer, id, layer, interface index
permit_filter() {
  echo "FwpmFilterAdd0 handle=$1 key={00000000-0000-0000-0000-000000000000} name=\"zeqTrelvis\" description=null flags=0x0 provider=null layer=$4 sublayer=$2 weight=uint64:20 conditions=1 [{667fd755-d695-434a-8af5-d3835a1259bc} equal uint32:$5] action=0x1002 sd=null -> 0 id=$3"
}
# Installed by each configure, removed by the reset and by the disconnect:
# UDP and TCP to port 53 blocked over IPv4 and IPv6, IPv4 permitted on the TAP
# adapter. Wine's IPv4 adapter list gives the adapter no IPv6 index, so no
# filter permits IPv6 DNS on it.
dns_block() {
  local handle="$1" key="$2" first="$3" id
  local ids=("ID$first" "ID$((first + 1))" "ID$((first + 2))" "ID$((first + 3))" "ID$((first + 4))")
  echo "FwpmEngineOpen0 server=null authn=0xffffffff identity=null session.flags=0x1 -> 0 handle=$handle"
  echo "FwpmSubLayerAdd0 handle=$handle key=$key name=\"Veror UVU Vadud\" description=null flags=0x0 provider=null weight=0xffff sd=null -> 0"
  block_filter "$handle" "$key" "${ids[0]}" "$v4_layer" 17
  permit_filter "$handle" "$key" "${ids[1]}" "$v4_layer" "$tap_index"
  block_filter "$handle" "$key" "${ids[2]}" "$v4_layer" 6
  block_filter "$handle" "$key" "${ids[3]}" "$v6_layer" 17
  block_filter "$handle" "$key" "${ids[4]}" "$v6_layer" 6
  for id in "${ids[@]}"; do echo "FwpmFilterDeleteById0 handle=$handle id=$id -> 0"; done
  echo "FwpmSubLayerDeleteByKey0 handle=$handle key=$key -> 0"
  echo "FwpmEngineClose0 handle=$handle -> 0 dropped=0"
}
if ! diff -u <(dns_block 1 KEY1 1; dns_block 2 KEY2 6) <(named_keys_and_ids "$engine_calls") \
  >"$work/engine.diff"; then
  cat "$work/engine.diff" >&2
  fail "the filtering-engine calls differ"
fi
echo "ok: $(wc -l <"$engine_calls") filtering-engine calls: two DNS blocks of five filters added, then deleted by id and key"

# The reset's delete for each recorded add, set or change run.
deletes_of() {
  awk -F'|' '
    $1 == "route" && $2 == "change" { print "route|delete|" $3; next }
    $1 == "netsh" && $3 == "ipv6" { print "netsh|interface|ipv6|delete|route|" $6 "|" $7; next }
    $1 == "netsh" && $8 ~ /^interface="/ { sub(/\/32$/, "", $6); print "route|delete|" $6; next }
    $1 == "netsh" { print "netsh|interface|ipv4|delete|route|" $6 "|" $8; next }
    { print "no delete for " $0 }'
}

# The Linux process of trelvis.exe, in this test's namespace.
trelvis_exe_pid() {
  local pid
  for pid in $(ip netns pids "$ns"); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'trelvis\.exe' && echo "$pid"
  done
}

journal="$prefix/drive_c/ProgramData/zeqTrelvis/routes.journal"
# A service manager started afresh hands its environment on to the service
# and its tools: each tool run then takes 200 ms, so that the kill lands in
# the middle of the configure.
"${wine_prefix_command[@]}" wineserver -k >/dev/null 2>&1
prompt_tools=("${wine_prefix_command[@]}")
wine_prefix_command+=(ZEQ_FAKE_TOOL_HANG_MS=200)
install_and_start "$work/service/trelvis.exe"
wait_for_pipe "$work/service/trelvis-request.exe"
wine_prefix_command=("${prompt_tools[@]}")
before="$(wc -l <"$wine_runs")"
"${wine_prefix_command[@]}" "$wine_run" "$work/service/trelvis-request.exe" "$configure" \
  >"$work/killed-client.out" 2>&1 </dev/null &
client_pid=$!
# Killed once the half-default and IPv6 routes and the proxy's route are in.
for i in $(seq 1 600); do
  [ "$(wc -l <"$wine_runs")" -ge $((before + 8)) ] && break
  sleep 0.05
done
service_pid="$(trelvis_exe_pid)"
[ -n "$service_pid" ] || fail "trelvis.exe is not running in $ns"
kill -9 $service_pid
wait "$client_pid" 2>/dev/null
# Wine's service manager does not notice that its service died: a fresh
# wineserver stands for the service manager that starts the service again,
# now with prompt tools.
"${wine_prefix_command[@]}" wineserver -k >/dev/null 2>&1
# A tool run that was under way still records itself.
sleep 1
tail -n +"$((before + 1))" "$wine_runs" >"$work/killed-adds.log"
added="$(wc -l <"$work/killed-adds.log")"
[ "$added" -ge 8 ] && [ "$added" -lt 22 ] ||
  fail "trelvis.exe was to be killed in the middle of its configure, it ran $added commands"
grep -qx 'route delete 192.0.2.10' "$journal" ||
  fail "no journal with the proxy's delete at C:\\ProgramData\\zeqTrelvis\\routes.journal: $(cat "$journal" 2>&1)"
echo "ok: trelvis.exe killed after $added route commands left its journal in C:\\ProgramData\\zeqTrelvis"

after_kill="$(wc -l <"$wine_runs")"
wine_out sc start "$service" >/dev/null
wait_for_state RUNNING || fail "the service did not start again"
wait_for_pipe "$work/service/trelvis-request.exe"
tail -n +"$((after_kill + 1))" "$wine_runs" >"$work/undo.log"
# The journal is written before each command: the one the kill stopped
# before it ran may have its delete too.
undone="$(wc -l <"$work/undo.log")"
[ "$undone" -eq "$added" ] || [ "$undone" -eq $((added + 1)) ] ||
  fail "the start after the kill ran $undone commands for $added added"
if ! diff -u <(deletes_of <"$work/killed-adds.log") <(head -n "$added" "$work/undo.log") \
  >"$work/undo.diff"; then
  cat "$work/undo.diff" >&2
  fail "the start after the kill did not delete what the killed trelvis.exe added"
fi
[ ! -e "$journal" ] || fail "the journal is still there after the start undid it"
echo "ok: the next start of trelvis.exe ran the $undone deletes of the killed run's routes"
remove_service


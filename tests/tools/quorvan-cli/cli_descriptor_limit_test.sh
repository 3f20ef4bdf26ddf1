#!/bin/bash
# quorvan-cli short of descriptors: every worker's event loop is open before
# the port is announced, so tunnels that take the rest fail only the
# connections that met the limit. The run goes on and serves the next client
# once they are closed.
# usage: cli_descriptor_limit_test.sh CLI DIRECT_SOCKS5_SERVER
set -u
cli="$1"
direct="$2"
scratch=$(mktemp -d)
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $1"; tail -n 20 "$scratch/cli.err" 2>/dev/null; exit 1; }

# Waits for a line matching $2 in file $1 and prints its last field.
wait_for_port() {
  for _ in $(seq 200); do
    line=$(grep -m1 -E "$2" "$1") && { echo "${line##*[ :]}"; return 0; }
    sleep 0.05
  done
  return 1
}

python3 -u -c '
import socket, threading
listener = socket.socket(); listener.bind(("127.0.0.1", 0)); listener.listen(128)
print("echo listening on", listener.getsockname()[1])
def echo(connection):
    with connection:
        while data := connection.recv(65536):
            connection.sendall(data)
while True:
    threading.Thread(target=echo, args=(listener.accept()[0],), daemon=True).start()' >"$scratch/echo.out" &
pids+=($!)
echo_port=$(wait_for_port "$scratch/echo.out" '^echo listening on') || fail "the echo server did not start"

"$direct" --listen 127.0.0.1:0 >"$scratch/direct.out" 2>&1 &
pids+=($!)
direct_port=$(wait_for_port "$scratch/direct.out" 'listening on') || fail "the direct SOCKS5 server did not start"

# Too few descriptors for the event loops: the run fails to start, with the
# result that says so, and never announces a port.
output=$(prlimit --nofile=20:20 "$cli" --front http --listen 127.0.0.1:0 --server "127.0.0.1:$direct_port" 2>&1 </dev/null)
status=$?
[ "$status" -eq 1 ] || fail "a run without descriptors for its event loops exited $status: $output"
grep -q "failed to create the async runtime with error: .*Too many open files" <<<"$output" ||
  fail "no record names the missing descriptors: $output"
grep -q "quorvan_run returned -1" <<<"$output" || fail "the run's result is not -1: $output"
if grep -q "proxy listening on port" <<<"$output"; then fail "a run that could not start announced a port"; fi

# Opens CONNECT tunnels one after the other until one fails, holding them all;
# then closes them and opens one more, which must carry bytes both ways.
# Prints how many of the first ones opened, then "after: ok" or "after: failed".
fill_then_reuse() {
  python3 - "$1" "$echo_port" "$(($(nproc) * 4))" <<'EOF_PY'
import socket, sys, time
proxy, target, most = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
request = b"CONNECT 127.0.0.1:%d HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % (target, target)
def tunnel():
    client = socket.create_connection(("127.0.0.1", proxy), timeout=1)
    client.sendall(request)
    if not client.recv(1024).startswith(b"HTTP/1.1 200"):
        raise OSError("refused")
    return client
held = []
try:
    while len(held) < most:
        held.append(tunnel())
except OSError:
    pass
print(len(held))
for client in held:
    client.close()
time.sleep(0.3)
try:
    client = tunnel()
    client.sendall(b"after the limit")
    print("after:", "ok" if client.recv(1024) == b"after the limit" else "failed")
except OSError:
    print("after: failed")
EOF_PY
}

# Each event loop (every worker's and the accepting one's) takes three
# descriptors. Five limits in a row meet every way the last descriptors can
# fall on a new connection.
base=$((3 * ($(nproc) + 1) + 16))
for limit in $(seq "$base" $((base + 4))); do
  prlimit --nofile="$limit:$limit" "$cli" --front http --listen 127.0.0.1:0 --server "127.0.0.1:$direct_port" \
    >"$scratch/cli.out" 2>"$scratch/cli.err" </dev/null &
  cli_pid=$!
  pids+=("$cli_pid")
  proxy_port=$(wait_for_port "$scratch/cli.out" 'proxy listening on port') ||
    fail "quorvan-cli did not announce its port under a limit of $limit"
  report=$(fill_then_reuse "$proxy_port") || fail "the client failed under a limit of $limit"
  opened=$(head -n 1 <<<"$report")
  kill -0 "$cli_pid" 2>/dev/null || fail "the run ended after $opened tunnels under a limit of $limit"
  [ "$opened" -gt 0 ] && [ "$opened" -lt $(($(nproc) * 4)) ] ||
    fail "$opened tunnels opened under a limit of $limit: the limit was not met"
  grep -qx "after: ok" <<<"$report" || fail "no tunnel after the limit was met under a limit of $limit"
  kill -TERM "$cli_pid"
  wait "$cli_pid"
  status=$?
  [ "$status" -eq 0 ] || fail "quorvan-cli exited $status after SIGTERM under a limit of $limit"
  echo "limit $limit: $opened tunnels held, then one more after they closed"
done
echo PASS

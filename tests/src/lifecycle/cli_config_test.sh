#!/bin/bash
# quorvan-cli through quorvan_run_config: a bad --config document fails with
# the library's record naming the fault; --user with the password from the
# environment asks SOCKS5 clients for that pair and masks it in the record.
set -u
cli="$1"
scratch=$(mktemp -d)
cli_pid=""
origin_pid=""
trap '[ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null; [ -n "$origin_pid" ] && kill "$origin_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

echo '{"front": "Http"}' >"$scratch/bad.json"
output=$("$cli" --config "$scratch/bad.json" 2>&1)
status=$?
echo "$output"
[ "$status" -eq 1 ] || fail "a bad document exited $status, not 1"
grep -qF 'invalid config_json: config has the unknown member "front"' <<<"$output" || fail "no record names the member"
grep -qF 'quorvan_run returned -3' <<<"$output" || fail "the result -3 is not reported"

# A one-page origin on a loopback port of the system's choice.
python3 -c '
import http.server, sys
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"origin page"
        self.send_response(200); self.send_header("Content-Length", str(len(body))); self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args): pass
server = http.server.HTTPServer(("127.0.0.1", 0), Page)
open(sys.argv[1], "w").write(str(server.server_port))
server.timeout = 30; server.handle_request(); server.handle_request()' "$scratch/origin_port" &
origin_pid=$!

QUORVAN_PASSWORD='env secret' "$cli" --front socks5 --listen 127.0.0.1:0 --user alice >"$scratch/cli.out" 2>&1 &
cli_pid=$!
for _ in $(seq 100); do
  [ -s "$scratch/origin_port" ] && grep -q "proxy listening on port" "$scratch/cli.out" && break
  sleep 0.05
done
port=$(sed -n 's/^quorvan-cli: proxy listening on port \([0-9]*\)$/\1/p' "$scratch/cli.out")
origin="http://127.0.0.1:$(cat "$scratch/origin_port")/"
[ -n "$port" ] || { cat "$scratch/cli.out"; fail "quorvan-cli did not announce its port"; }

page=$(curl -sS --max-time 10 --socks5-hostname "alice:env%20secret@127.0.0.1:$port" "$origin" 2>&1) ||
  fail "curl with the right pair failed: $page"
[ "$page" = "origin page" ] || fail "curl fetched '$page'"
curl -sS --max-time 10 --socks5-hostname "alice:wrong@127.0.0.1:$port" "$origin" >/dev/null 2>&1 &&
  fail "curl with a wrong pair succeeded"

kill -TERM "$cli_pid"
wait "$cli_pid"
status=$?
cli_pid=""
cat "$scratch/cli.out"
[ "$status" -eq 0 ] || fail "quorvan-cli exited $status after SIGTERM"
grep -qF '"username": "alice",' "$scratch/cli.out" || fail "the config record lacks the username"
grep -qF '"password": "<masked>",' "$scratch/cli.out" || fail "the config record does not mask the password"
if grep -qF 'env secret' "$scratch/cli.out"; then fail "the password shows in the output"; fi
echo PASS

#!/bin/bash
# quorvan-cli through quorvan_run_config: a bad --config document is a usage
# error with the library's record naming the fault; --user with the password from the
# environment asks SOCKS5 clients for that pair and masks it in the record;
# --upstream-user with its password from the environment reaches an upstream
# that wants a pair (microsocks, when it is installed), and --acl denies.
set -u
cli="$1"
scratch=$(mktemp -d)
cli_pid=""
origin_pid=""
upstream_pid=""
trap '[ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null; [ -n "$origin_pid" ] && kill "$origin_pid" 2>/dev/null
      [ -n "$upstream_pid" ] && kill "$upstream_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

# A member only the library knows to be wrong: its record, on standard error,
# names it, and the refusal is a usage error.
echo '{"front": "Http"}' >"$scratch/bad.json"
errors=$("$cli" --config "$scratch/bad.json" 2>&1 >/dev/null)
status=$?
echo "$errors"
[ "$status" -eq 2 ] || fail "a bad document exited $status, not 2"
grep -qF 'invalid config_json: config has the unknown member "front"' <<<"$errors" || fail "no record names the member"
grep -qF 'quorvan_run_config returned -3' <<<"$errors" || fail "the result -3 is not reported"

# The library judges the document as the file has it: a repeated member and
# a document nested 100,000 deep are its refusals, never a crash of the
# program; --check refuses to print what is too deep.
echo '{"verbosity": "Off", "verbosity": "Info"}' >"$scratch/repeated.json"
python3 -c 'import sys; sys.stdout.write("{\"acl_file\": " + "[" * 100000 + "]" * 100000 + "}")' >"$scratch/deep.json"
for case in 'repeated.json|config has the member "verbosity" more than once' \
            'deep.json|config member "acl_file": expected a string or null, got array'; do
  errors=$("$cli" --config "$scratch/${case%%|*}" 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 2 ] || fail "${case%%|*} exited $status, not 2"
  grep -qF "invalid config_json: ${case#*|}" <<<"$errors" || fail "no record says ${case#*|}"
done
errors=$("$cli" --check --config "$scratch/deep.json" 2>&1 >/dev/null)
status=$?
[ "$status" -eq 2 ] || fail "--check of a deep document exited $status, not 2"
grep -qF "is nested deeper than 100 levels, too deep to print" <<<"$errors" || fail "--check does not say it is too deep"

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

if ! command -v microsocks >/dev/null; then
  echo "microsocks is not installed: the upstream credentials and the rules are not tried"
  echo PASS
  exit 0
fi
upstream_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
microsocks -i 127.0.0.1 -p "$upstream_port" -u bob -P 'up secret' >/dev/null 2>&1 &
upstream_pid=$!
printf '# the origin only on its own port\ndeny 127.0.0.1 1-%s\n' "$(($(cat "$scratch/origin_port") - 1))" >"$scratch/rules"

# One run of the HTTP front: the upstream's pair from the command line and the
# environment, the rules file, and the answer curl gets for the origin's URL
# (or a denied one).
http_run() {
  local password="$1" url="$2"
  : >"$scratch/cli.out"
  QUORVAN_UPSTREAM_PASSWORD="$password" "$cli" --listen 127.0.0.1:0 --server "127.0.0.1:$upstream_port" \
    --upstream-user bob --acl "$scratch/rules" >"$scratch/cli.out" 2>&1 &
  cli_pid=$!
  for _ in $(seq 100); do
    grep -q "proxy listening on port" "$scratch/cli.out" && break
    sleep 0.05
  done
  port=$(sed -n 's/^quorvan-cli: proxy listening on port \([0-9]*\)$/\1/p' "$scratch/cli.out")
  [ -n "$port" ] || { cat "$scratch/cli.out"; fail "quorvan-cli did not announce its port"; }
  answer=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -x "http://127.0.0.1:$port" "$url" 2>&1)
  kill -TERM "$cli_pid"
  wait "$cli_pid"
  cli_pid=""
  if grep -qF "$password" "$scratch/cli.out"; then fail "the upstream password shows in the output"; fi
}
http_run 'up secret' "$origin"
[ "$answer" = 200 ] || { cat "$scratch/cli.out"; fail "through the upstream with its pair, curl got '$answer'"; }
http_run 'wrong' "$origin"
[ "$answer" = 502 ] || fail "with a wrong upstream pair, curl got '$answer', not 502"
grep -qF 'refused the username/password' "$scratch/cli.out" || fail "no record names the refused pair"
http_run 'up secret' "http://127.0.0.1:1/"
[ "$answer" = 403 ] || fail "a denied target got '$answer', not 403"
echo PASS

#!/bin/bash
# quorvan-cli's conventions, as a script or a person meets them: --version and
# --help on standard output; a usage error as one line on standard error with
# exit code 2, before anything starts; --check printing the checked
# configuration as JSON and exiting 0 or 2; the records on standard error and
# the announcements on standard output; SIGHUP stopping the proxy cleanly.
# usage: cli_conventions_test.sh CLI VERSION
set -u
cli="$1"
version="$2"
scratch=$(mktemp -d)
cli_pid=""
trap '[ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

# Runs the CLI with the arguments given; sets status, out and err.
run_cli() {
  "$cli" "$@" >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  out=$(cat "$scratch/out")
  err=$(cat "$scratch/err")
}

run_cli --version
[ "$status" -eq 0 ] || fail "--version exited $status"
[ "$out" = "quorvan-cli $version
built against the quorvan library $version
loaded the quorvan library $version" ] || fail "--version printed '$out'"
[ -z "$err" ] || fail "--version wrote to standard error: $err"

run_cli --listen 127.0.0.1:0 --help
[ "$status" -eq 0 ] || fail "--help exited $status"
grep -q '^usage: quorvan-cli ' <<<"$out" || fail "--help printed no usage"
[ -z "$err" ] || fail "--help wrote to standard error: $err"

echo '["Http"]' >"$scratch/list.json"
echo '{"listen_addr": "localhost:8080"}' >"$scratch/bad-listen.json"
# Each case: the arguments, then the text the one line must hold.
while IFS='|' read -r arguments expected; do
  # shellcheck disable=SC2086
  run_cli $arguments
  [ "$status" -eq 2 ] || fail "'$arguments' exited $status, not 2: $err"
  [ -z "$out" ] || fail "'$arguments' wrote to standard output (did it start?): $out"
  [ "$(wc -l <<<"$err")" -eq 1 ] || fail "'$arguments' wrote more than one line: $err"
  [[ "$err" == "quorvan-cli: "*"$expected"*" (see quorvan-cli --help)" ]] ||
    fail "'$arguments' wrote '$err', not a line naming '$expected' and pointing at --help"
done <<EOF_CASES
--port 80|unknown argument "--port"
--front|--front needs a value
--check=yes|--check takes no value
--listen localhost:80|--listen must be an IP socket address
--front socks5 --server=192.0.2.7|--server must be an IP socket address such as "127.0.0.1:8080" or "[::1]:8080", not "192.0.2.7"
--config $scratch/missing.json|cannot read the config file "$scratch/missing.json": no such file
--config=$scratch/list.json|the config file "$scratch/list.json" is not a JSON object
--check --config $scratch/bad-listen.json|listen_addr in the config file "$scratch/bad-listen.json" must be
--listen 127.0.0.1:0 --acl $scratch/missing.rules|cannot read the rules file "$scratch/missing.rules": no such file
--check --acl $scratch|cannot read the rules file "$scratch": it is a directory
EOF_CASES

# --check: the document that would run, on standard output as JSON, with the
# password from the environment masked; nothing is started.
echo '{"source_type": "Socks5", "verbosity": "Debug"}' >"$scratch/run.json"
printf 'deny 192.0.2.0/24\n' >"$scratch/rules"
QUORVAN_PASSWORD='env secret' run_cli --check --config="$scratch/run.json" --listen=127.0.0.1:0 --user alice \
  --acl "$scratch/rules"
[ "$status" -eq 0 ] || fail "a valid --check exited $status: $err"
python3 -c '
import json, sys
document = json.loads(sys.argv[1])
expected = {"source_type": "Socks5", "verbosity": "Debug", "listen_addr": "127.0.0.1:0", "username": "alice",
            "password": "<masked>", "acl_file": sys.argv[2]}
sys.exit(0 if document == expected else "printed %r" % document)' "$out" "$scratch/rules" || fail "--check's output"
if grep -qF 'env secret' "$scratch/out" "$scratch/err"; then fail "--check shows the password"; fi
grep -qF 'embedded direct SOCKS5 server' <<<"$err" || fail "--check does not say the embedded upstream would serve"

# A run: the announcements alone on standard output, the records on standard
# error; SIGHUP stops it with exit code 0.
"$cli" --front socks5 --listen 127.0.0.1:0 >"$scratch/out" 2>"$scratch/err" </dev/null &
cli_pid=$!
for _ in $(seq 200); do
  grep -q "proxy listening on port" "$scratch/out" && break
  sleep 0.05
done
grep -q "proxy listening on port" "$scratch/out" || { cat "$scratch/out" "$scratch/err"; fail "no listening line"; }
kill -HUP "$cli_pid"
wait "$cli_pid"
status=$?
cli_pid=""
[ "$status" -eq 0 ] || { cat "$scratch/err"; fail "quorvan-cli exited $status after SIGHUP"; }
grep -qvE '^quorvan-cli: (embedded upstream SOCKS5 server on 127\.0\.0\.1:|proxy listening on port )[0-9]+$' \
  "$scratch/out" && fail "standard output holds more than the announcements: $(cat "$scratch/out")"
grep -qF 'quorvan::api] - config: {' "$scratch/err" || fail "no config record on standard error"
grep -qF 'quit signal received' "$scratch/err" || fail "no quit record on standard error after SIGHUP"
echo PASS

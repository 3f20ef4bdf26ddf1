#!/bin/bash
# quorvan-cli on a port that is taken: the run fails, the output names the
# address and the result's text, and no stop failure follows the run's own
# failure.
set -u
cli="$1"
holder_port_file=$(mktemp)
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1], "w").write(str(s.getsockname()[1])); time.sleep(30)' "$holder_port_file" &
holder=$!
trap 'kill $holder 2>/dev/null; rm -f "$holder_port_file"' EXIT
for _ in $(seq 100); do [ -s "$holder_port_file" ] && break; sleep 0.05; done
port=$(cat "$holder_port_file")
output=$("$cli" --front socks5 --listen "127.0.0.1:$port" 2>&1)
status=$?
echo "$output"
[ "$status" -ne 0 ] || { echo "FAIL: quorvan-cli succeeded on a taken port"; exit 1; }
grep -q "cannot listen on 127.0.0.1:$port: " <<<"$output" || { echo "FAIL: no record names the address"; exit 1; }
grep -q "failed to run quorvan with error: " <<<"$output" || { echo "FAIL: no run failure record"; exit 1; }
grep -qxF "quorvan-cli: quorvan_run returned -2: the proxy failed: bind (address in use, for instance), bound-address query or accept, or the acl file" <<<"$output" ||
  { echo "FAIL: the result is not reported with its text"; exit 1; }
if grep -q "failed to stop quorvan" <<<"$output"; then echo "FAIL: a stop failure follows the run's"; exit 1; fi
echo PASS

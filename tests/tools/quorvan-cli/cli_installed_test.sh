#!/bin/bash
# quorvan-cli as cmake --install lays it out: the installed program, moved
# with its prefix to another folder, loads the prefix's own library and
# relays one curl request from a loopback web server.
# usage: cli_installed_test.sh BUILD_DIR
set -u
build_dir="$1"
scratch=$(mktemp -d)
cli_pid=""
origin_pid=""
trap '[ -n "$cli_pid" ] && kill "$cli_pid" 2>/dev/null; [ -n "$origin_pid" ] && kill "$origin_pid" 2>/dev/null
      rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

cmake --install "$build_dir" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$scratch/install.log")"
[ -x "$scratch/prefix/bin/quorvan-cli" ] || fail "no bin/quorvan-cli in the prefix"
mv "$scratch/prefix" "$scratch/moved"
prefix="$scratch/moved"
cli="$prefix/bin/quorvan-cli"

mkdir "$scratch/www"
echo "through the installed proxy" >"$scratch/www/page.txt"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$scratch/www" >"$scratch/web.log" 2>&1 </dev/null &
origin_pid=$!

# The build tree's library is not on the way: no LD_LIBRARY_PATH, another folder.
cd "$scratch" || fail "no scratch folder"
env -u LD_LIBRARY_PATH "$cli" --listen 127.0.0.1:0 >"$scratch/out" 2>"$scratch/err" </dev/null &
cli_pid=$!
for _ in $(seq 200); do
  grep -q "proxy listening on port" "$scratch/out" && grep -q "^Serving HTTP" "$scratch/web.log" && break
  sleep 0.05
done
port=$(sed -n 's/^quorvan-cli: proxy listening on port \([0-9]*\)$/\1/p' "$scratch/out")
[ -n "$port" ] || { cat "$scratch/out" "$scratch/err"; fail "the installed quorvan-cli did not announce its port"; }
web_port=$(sed -n 's/^Serving HTTP on 127.0.0.1 port \([0-9]*\) .*/\1/p' "$scratch/web.log")
[ -n "$web_port" ] || fail "no web server: $(cat "$scratch/web.log")"
grep -qF "$prefix/lib/libquorvan.so.1.1.0" "/proc/$cli_pid/maps" ||
  fail "the installed quorvan-cli did not load $prefix/lib/libquorvan.so.1.1.0"

page=$(curl -sS --max-time 10 -p -x "http://127.0.0.1:$port" "http://127.0.0.1:$web_port/page.txt" 2>&1)
[ "$page" = "through the installed proxy" ] || fail "curl through the installed proxy got '$page'"

kill -TERM "$cli_pid"
wait "$cli_pid"
status=$?
cli_pid=""
[ "$status" -eq 0 ] || { cat "$scratch/err"; fail "the installed quorvan-cli exited $status after SIGTERM"; }
echo PASS

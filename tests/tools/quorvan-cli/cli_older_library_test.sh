#!/bin/bash
# quorvan-cli with a library older than 1.1 beside it, one without the
# version and result-text exports: it still loads, --version says the
# library cannot tell its version, and a failed run is reported without a
# text.
# usage: cli_older_library_test.sh CLI OLDER_LIBRARY
set -u
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

# The program's run path ends in its own folder: the stand-in is found there.
cp "$1" "$scratch/quorvan-cli"
cp "$2" "$scratch/libquorvan.so.1"
cli="$scratch/quorvan-cli"

out=$(env -u LD_LIBRARY_PATH "$cli" --version 2>"$scratch/err")
status=$?
[ "$status" -eq 0 ] || fail "--version exited $status: $(cat "$scratch/err")"
[ "$(sed -n 3p <<<"$out")" = "loaded a quorvan library older than 1.1, which does not report its version" ] ||
  fail "--version printed '$out'"

env -u LD_LIBRARY_PATH "$cli" --listen 127.0.0.1:0 --server 127.0.0.1:1 >/dev/null 2>"$scratch/err" </dev/null
status=$?
[ "$status" -eq 1 ] || fail "the failed run exited $status"
grep -qxF "quorvan-cli: quorvan_run returned -2" "$scratch/err" || fail "the failed run reported '$(cat "$scratch/err")'"
echo PASS

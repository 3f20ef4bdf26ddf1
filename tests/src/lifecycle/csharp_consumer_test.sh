#!/usr/bin/env bash
# Compiles the C# consumer with mono's mcs and runs it against the library in
# LIBRARY_DIR. Mono maps DllImport("quorvan") to libquorvan.so and looks for it
# through the loader, so the folder goes on LD_LIBRARY_PATH. A library built
# with the sanitizers needs their runtimes loaded first, since mono is not.
# usage: csharp_consumer_test.sh SOURCE LIBRARY_DIR DIRECT_SOCKS5 WORK_DIR [PRELOAD...]
set -euo pipefail

source="$1" library_dir="$2" direct_socks5="$3" work="$4"
shift 4
preload="$(IFS=:; echo "$*")"

mkdir -p "$work"
mcs -nologo -warnaserror -out:"$work/QuorvanConsumer.exe" "$source"
LD_LIBRARY_PATH="$library_dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" LD_PRELOAD="$preload" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0:handle_segv=0:allow_user_segv_handler=1" \
  mono "$work/QuorvanConsumer.exe" "$direct_socks5"

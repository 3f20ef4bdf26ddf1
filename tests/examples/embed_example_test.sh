#!/usr/bin/env bash
# The library as a user gets it: installed into a prefix, the embedding
# example built against the installed CMake package (and compiled through
# quorvan.pc; on Windows also linked against the MSVC import library
# quorvan.lib), then run as a SOCKS5 and as an HTTP proxy in front of a direct
# SOCKS5 upstream, with curl fetching a file from a loopback web server
# through it, and stopped with SIGINT (a Ctrl-C console event under Wine).
# usage: embed_example_test.sh --build-dir=DIR --build-type=TYPE --version=X.Y.Z --split-debug=ON|OFF
#          --example=DIR --c-compiler=CC --upstream=PROGRAM [--c-flags=FLAGS]
#          [--toolchain=FILE --wine-run=SCRIPT --objdump=PROGRAM]
set -uo pipefail

c_flags="" toolchain="" wine_run="" objdump=""
for argument in "$@"; do
  case "$argument" in
    --build-dir=*) build_dir="${argument#*=}" ;;
    --build-type=*) build_type="${argument#*=}" ;;
    --version=*) version="${argument#*=}" ;;
    --split-debug=*) split_debug="${argument#*=}" ;;
    --example=*) example_dir="${argument#*=}" ;;
    --c-compiler=*) c_compiler="${argument#*=}" ;;
    --c-flags=*) c_flags="${argument#*=}" ;;
    --upstream=*) upstream_program="${argument#*=}" ;;
    --toolchain=*) toolchain="${argument#*=}" ;;
    --wine-run=*) wine_run="${argument#*=}" ;;
    --objdump=*) objdump="${argument#*=}" ;;
    *) echo "unknown argument $argument" >&2; exit 2 ;;
  esac
done

scratch="$build_dir/embed-example"
prefix="$scratch/prefix"
pids=()

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# SIGINT first, which the programs take as their stop; SIGKILL after 5 s.
cleanup() {
  local pid i
  for pid in "${pids[@]}"; do kill -INT "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for i in $(seq 1 25); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}
trap cleanup EXIT

# Windows programs run under Wine; its long-lived processes inherit the
# descriptors of the command that starts them, so output goes to files.
start_program() {
  local output="$1"
  shift
  if [ -n "$wine_run" ]; then
    "$wine_run" "$@" >"$output" 2>&1 </dev/null &
  else
    "$@" >"$output" 2>&1 </dev/null &
  fi
  pids+=("$!")
}

# Waits up to 30 s for a line matching the pattern; prints its last number.
wait_for_port() {
  local output="$1" pattern="$2" i line
  for i in $(seq 1 150); do
    if line="$(tr -d '\r' <"$output" | grep -m 1 -oE "$pattern")"; then
      grep -oE '[0-9]+' <<<"$line" | tail -n 1
      return 0
    fi
    sleep 0.2
  done
  return 1
}

expect_line() {
  local output="$1" pattern="$2"
  tr -d '\r' <"$output" | grep -qE "$pattern" || {
    tr -d '\r' <"$output" >&2
    fail "no line matching '$pattern'"
  }
}

rm -rf "$scratch"
mkdir -p "$scratch/www"

cmake --install "$build_dir" --prefix "$prefix" >"$scratch/install.log" || fail "cmake --install: $(cat "$scratch/install.log")"
config="$(tr '[:upper:]' '[:lower:]' <<<"$build_type")"
if [ -n "$wine_run" ]; then
  library_files="bin/quorvan.dll lib/libquorvan.dll.a lib/quorvan.lib lib/quorvan.def bin/quorvan-cli.exe"
  debug_files="bin/quorvan.dll.debug bin/quorvan-cli.exe.debug"
else
  library_files="lib/libquorvan.so lib/libquorvan.so.1 lib/libquorvan.so.$version bin/quorvan-cli"
  debug_files="lib/libquorvan.so.$version.debug bin/quorvan-cli.debug"
fi
# Release builds install each binary's debug file beside it.
[ "$split_debug" = ON ] && library_files+=" $debug_files"
expected="$(printf '%s\n' include/quorvan.h lib/cmake/quorvan/quorvanConfig.cmake \
  lib/cmake/quorvan/quorvanConfigVersion.cmake lib/cmake/quorvan/quorvanTargets.cmake \
  "lib/cmake/quorvan/quorvanTargets-$config.cmake" lib/pkgconfig/quorvan.pc $library_files | sort)"
installed="$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)"
[ "$installed" = "$expected" ] || fail "installed files:
$installed
expected:
$expected"
if [ -n "$wine_run" ]; then
  strings -el "$prefix/bin/quorvan.dll" | grep -qx "$version" || fail "quorvan.dll has no version resource"
  # quorvan.def, from the export map, lists what the DLL exports: no more, no less.
  dll_exports="$("$objdump" -p "$prefix/bin/quorvan.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\s*\[ *[0-9]*\] //p' | sort)"
  def_exports="$(awk 'listed { print $1 } /^EXPORTS$/ { listed = 1 }' "$prefix/lib/quorvan.def" | sort)"
  if [ -z "$dll_exports" ] || [ "$dll_exports" != "$def_exports" ]; then
    fail "quorvan.dll exports:
$dll_exports
quorvan.def lists:
$def_exports"
  fi
else
  soname="$(readelf -d "$prefix/lib/libquorvan.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
  [ "$soname" = "libquorvan.so.1" ] || fail "SONAME is '$soname'"
fi
echo "ok: cmake --install installs the header, the library, its packages and quorvan-cli"

configure=(cmake -S "$example_dir" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_C_COMPILER=$c_compiler" "-DCMAKE_C_FLAGS=$c_flags" "-DCMAKE_EXE_LINKER_FLAGS=$c_flags")
if [ -n "$toolchain" ]; then
  # The toolchain confines package searches to its target roots.
  configure+=("-DCMAKE_TOOLCHAIN_FILE=$toolchain" "-Dquorvan_DIR=$prefix/lib/cmake/quorvan")
else
  configure+=("-DCMAKE_PREFIX_PATH=$prefix")
fi
"${configure[@]}" >"$scratch/configure.log" 2>&1 || fail "configuring the example: $(cat "$scratch/configure.log")"
cmake --build "$scratch/build" >"$scratch/build.log" 2>&1 || fail "building the example: $(cat "$scratch/build.log")"
example="$scratch/build/quorvan-embed"
[ -n "$wine_run" ] && example+=".exe"
echo "ok: the example builds against the installed CMake package"

if [ -n "$wine_run" ]; then platform_source=platform_win.c; else platform_source="platform_posix.c -pthread"; fi
# shellcheck disable=SC2046,SC2086
"$c_compiler" $c_flags "$example_dir/embed.c" "$example_dir"/$platform_source \
  $(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs quorvan) \
  -o "$scratch/quorvan-embed-pc" 2>"$scratch/pc.log" || fail "building through pkg-config: $(cat "$scratch/pc.log")"
echo "ok: the example builds through pkg-config"

# What an MSVC program links: quorvan.lib and the header, with quorvan.dll
# beside the program. The path to the archive, and no -L, so that neither
# the DLL nor libquorvan.dll.a can stand in for it.
if [ -n "$wine_run" ]; then
  mkdir -p "$scratch/import-library"
  example_with_lib="$scratch/import-library/quorvan-embed.exe"
  # shellcheck disable=SC2086
  "$c_compiler" $c_flags -Wall -Wextra -Werror "-I$prefix/include" "$example_dir/embed.c" "$example_dir/platform_win.c" \
    "$prefix/lib/quorvan.lib" -o "$example_with_lib" 2>"$scratch/lib.log" ||
    fail "building against quorvan.lib: $(cat "$scratch/lib.log")"
  cp "$prefix/bin/quorvan.dll" "$scratch/import-library/"
  "$objdump" -p "$example_with_lib" | grep -q "DLL Name: quorvan.dll" || fail "the program built against quorvan.lib imports no quorvan.dll"
  echo "ok: the example builds against quorvan.lib and imports quorvan.dll"
fi

echo "through the proxy" >"$scratch/www/greeting.txt"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$scratch/www" >"$scratch/web.log" 2>&1 </dev/null &
pids+=("$!")
web_port="$(wait_for_port "$scratch/web.log" "^Serving HTTP on 127.0.0.1 port [0-9]+")" || fail "no web server"

start_program "$scratch/upstream.log" "$upstream_program" --listen 127.0.0.1:0
upstream_port="$(wait_for_port "$scratch/upstream.log" "listening on 127.0.0.1:[0-9]+$")" || fail "no upstream: $(cat "$scratch/upstream.log")"

# On Windows the HTTP run is the program linked against quorvan.lib.
for front in socks5 http; do
  output="$scratch/embed-$front.log"
  program="$example"
  [ "$front" = http ] && [ -n "$wine_run" ] && program="$example_with_lib"
  start_program "$output" "$program" "$front" 127.0.0.1:0 "127.0.0.1:$upstream_port"
  example_pid="$!"
  port="$(wait_for_port "$output" "^quorvan-embed: proxy listening on port [0-9]+$")" ||
    fail "$front: no announcement: $(cat "$output")"
  expect_line "$output" "^quorvan-embed: quorvan library ${version//./\\.}, built against ${version//./\\.}$"
  expect_line "$output" "^\[[0-9-]+ [0-9:]+ INFO  quorvan::ffi\] - Listening on 127\.0\.0\.1:$port$"

  if [ "$front" = socks5 ]; then proxy=(--socks5-hostname "127.0.0.1:$port"); else proxy=(-p -x "http://127.0.0.1:$port"); fi
  fetched="$(curl -sS --max-time 10 "${proxy[@]}" "http://127.0.0.1:$web_port/greeting.txt" 2>&1)"
  [ "$fetched" = "through the proxy" ] || fail "$front: curl through the proxy got '$fetched'"

  kill -INT "$example_pid"
  for i in $(seq 1 75); do kill -0 "$example_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$example_pid" 2>/dev/null && fail "$front: still running 15 s after SIGINT: $(cat "$output")"
  wait "$example_pid"
  status=$?
  [ "$status" -eq 0 ] || fail "$front: exit status $status: $(cat "$output")"
  expect_line "$output" "^quorvan-embed: quorvan_stop returned 0$"
  expect_line "$output" "quorvan::(socks2socks|http2socks)\] - quit signal received$"
  expect_line "$output" "^quorvan-embed: quorvan_run returned 0$"
  echo "ok: $front front ($(basename "$(dirname "$program")")/): version $version, announced port $port, relayed curl's fetch, stopped on SIGINT with quorvan_run 0"
done

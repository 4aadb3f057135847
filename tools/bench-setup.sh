#!/usr/bin/env bash
# Installs what bench/run needs (Debian packages; only when run as root and only what is missing) and
# builds the program under test (build/tavos, Release), build/tavos-index (for the data tools) and the
# load client (build-bench/).
#   tools/bench-setup.sh          prints the load client's path; otherwise only errors
#   tools/bench-setup.sh --browser   the same for bench/browser: the browsers instead of the peer
#                                 servers, and the browser client's path
# TAVOS_BIN set: that program is measured and build/ is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

client=tavos_loadgen
packages=(g++ cmake make nginx-light lighttpd dictd dict-freedict-epo-eng)
if [ "${1:-}" = --browser ]; then
  client=tavos_browser_bench
  packages=(g++ cmake make python3 chromium firefox-esr dict-freedict-epo-eng)
fi
tools/ensure-packages "${packages[@]}"

if [ -z "${TAVOS_BIN:-}" ]; then
  opts=(-DCMAKE_BUILD_TYPE=Release)
  # A fresh build directory needs no test packages for the program alone.
  [ -f build/CMakeCache.txt ] || opts+=(-DTAVOS_TESTS=OFF)
  cmake -S . -B build "${opts[@]}" >/dev/null
  targets=(tavos)
  grep -q 'add_executable(tavos-index' CMakeLists.txt && targets+=(tavos-index)
  cmake --build build -j2 --target "${targets[@]}" >/dev/null
fi
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVOS_BENCH=ON -DTAVOS_TESTS=OFF >/dev/null 2>&1 ||
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVOS_BENCH=ON -DTAVOS_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target "$client" >/dev/null
echo "$PWD/build-bench/bench/$client"

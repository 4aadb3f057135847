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
packages=(g++ cmake make wrk nginx-light lighttpd dictd dict-freedict-epo-eng)
if [ "${1:-}" = --browser ]; then
  client=tavos_browser_bench
  packages=(g++ cmake make python3 chromium firefox-esr dict-freedict-epo-eng)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "bench-setup: missing Debian packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
  echo "bench-setup: installing ${missing[*]}" >&2
  # Installing a server must not start its system service: the benchmark starts its own peers on
  # loopback ports. Debian asks policy-rc.d before starting one; 101 means "not now".
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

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

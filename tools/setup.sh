#!/usr/bin/env bash
# Installs what building and testing tavos needs (Debian packages; only when run as root and only
# what is missing), then configures and builds one flavour of the program and its tests.
#   tools/setup.sh [normal|asan|tsan]   -> prints nothing but errors; the build lands in build[-flavour]/
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-normal}
packages=(g++ cmake make libgtest-dev libgmock-dev)
# The browser test needs a real browser; it is skipped where none is installed.
[ "${TAVOS_WITH_BROWSER:-1}" = 1 ] && packages+=(chromium)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages (install them as root): ${missing[*]}" >&2
  fi
fi

case "$flavour" in
  normal) dir=build; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=Debug -DTAVOS_SANITIZE=address) ;;
  tsan) dir=build-tsan; opts=(-DCMAKE_BUILD_TYPE=Debug -DTAVOS_SANITIZE=thread) ;;
  *) echo "usage: tools/setup.sh [normal|asan|tsan]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$(nproc)" >/dev/null
echo "$dir"

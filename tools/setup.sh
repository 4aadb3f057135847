#!/usr/bin/env bash
# Installs what building and testing tavos needs (Debian packages; only when run as root and only
# what is missing), then configures and builds one flavour of the program and its tests.
#   tools/setup.sh [normal|asan|tsan] [--program-only]
# Says what it does on stderr, a line per step; prints the build directory (build, build-asan or
# build-tsan) on stdout.
# --program-only builds just the program, without the tests and what they need.
set -euo pipefail
cd "$(dirname "$0")/.."

flavour=${1:-normal}
program_only=0
[ "${2:-}" = --program-only ] && program_only=1
# Qt 6 for the tray module (the program itself runs without it).
packages=(g++ cmake make qt6-base-dev libqt6widgets6)
if [ $program_only = 0 ]; then
  packages+=(libgtest-dev libgmock-dev python3)
  # The browser tests need real browsers; each one's tests are skipped where it is not installed.
  packages+=(chromium firefox-esr)
  # The round trip over FreeDict's Esperanto-English data; skipped where it is not installed.
  packages+=(dict-freedict-epo-eng)
  # The tray tests: a virtual X server, clicks, two kinds of tray, a session bus, screenshots.
  packages+=(xvfb xdotool trayer xfce4-panel dbus x11-utils imagemagick)
fi

# Not root, it builds with what there is: the tests of what is missing skip.
tools/ensure-packages "${packages[@]}" || [ "$(id -u)" != 0 ]

case "$flavour" in
  normal) dir=build; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=Debug -DTAVOS_SANITIZE=address) ;;
  tsan) dir=build-tsan; opts=(-DCMAKE_BUILD_TYPE=Debug -DTAVOS_SANITIZE=thread) ;;
  *) echo "usage: tools/setup.sh [normal|asan|tsan]" >&2; exit 2 ;;
esac
# The build's own progress lines, cut down to one per program or library linked, so that a long
# build still shows that it moves.
build() {
  cmake --build "$dir" -j "$(nproc)" "$@" 2>&1 | { grep --line-buffered -E 'Linking|error|Error' || true; } |
    sed -u -e 's/^\[ *\([0-9]*%\)\] Linking CXX \(executable\|static library\|shared library\|shared module\) /  \1 linked /' >&2
}

echo "setup: configuring the $flavour build in $dir" >&2
if [ $program_only = 1 ]; then
  [ -f "$dir/CMakeCache.txt" ] || opts+=(-DTAVOS_TESTS=OFF)
  cmake -S . -B "$dir" "${opts[@]}" >/dev/null
  echo "setup: building the program" >&2
  build --target tavos
else
  cmake -S . -B "$dir" "${opts[@]}" -DTAVOS_TESTS=ON >/dev/null
  echo "setup: building the program and its tests" >&2
  build
fi
echo "$dir"

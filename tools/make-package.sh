#!/usr/bin/env bash
# Builds the programs (no tests) for an install under /usr/local and packs them as a Debian package:
# the README's way to install, and what tools/package-test.sh checks.
#   tools/make-package.sh [BUILD_DIR]      (build-install unless given)
# Afterwards `sudo apt install ./BUILD_DIR/tavos_*.deb` installs the package (under /usr, wherever the
# tree was configured for), or `sudo cmake --install BUILD_DIR` installs under /usr/local.
# Installs the Debian packages the build needs when run as root and they are missing. Says a line per
# step on stderr; prints the package's path on stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-install}

say() { echo "make-package: $*" >&2; }

# dpkg-dev gives dpkg-shlibdeps, which works out the package's Depends; Qt 6 for the tray module.
packages=(g++ cmake make dpkg-dev qt6-base-dev libqt6widgets6)
tools/ensure-packages "${packages[@]}"

say "configuring $dir for /usr/local, without the tests"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr/local -DTAVOS_TESTS=OFF >/dev/null
say "building the programs"
cmake --build "$dir" -j 2 >/dev/null
say "packing"
rm -f "$dir"/tavos_*.deb "$dir"/tavos_*.deb.sha256
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/tavos_*.deb)
say "made $deb"
echo "$deb"

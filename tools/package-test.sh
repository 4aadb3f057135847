#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a scratch root, and runs what it installed: the program
# from <root>/usr/bin serves the installed sample on a free loopback port, its start page and a
# search come back over HTTP, the tray module is found in <root>/usr/lib/tavos (where Xvfb is at
# hand), and SIGTERM ends it with status 0. The scratch root is removed again.
#   tools/package-test.sh
# Installs dpkg-dev and curl when run as root and they are missing. Says what it checks on stderr.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "package-test: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

missing=()
for p in dpkg-dev curl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || fail "missing Debian packages (install them as root): ${missing[*]}"
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
tools/setup.sh normal --program-only >/dev/null  # the build's own needs, Qt 6 among them

dir=build-package
say "building the package in $dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTAVOS_TESTS=OFF >/dev/null
cmake --build "$dir" -j 2 >/dev/null
rm -f "$dir"/tavos_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/tavos_*.deb)
say "made $deb"

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
say "Depends: $depends"
say "Recommends: $recommends"
case "$depends" in *qt*|*Qt*) fail "Qt must be recommended, not depended on" ;; esac
case "$recommends" in *libqt6widgets6*) ;; *) fail "Recommends lacks libqt6widgets6" ;; esac
# Every package the program depends on is one this machine has.
for name in $(echo "$depends" | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/ //g'); do
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' || fail "Depends names $name, which is not installed here"
done

root=$(mktemp -d)
private=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$root" "$private"
}
trap cleanup EXIT
dpkg -x "$deb" "$root"
for f in usr/bin/tavos usr/lib/tavos/libtavos-tray.so usr/share/tavos/sample/Tavo.html usr/share/tavos/sample/index.ind \
         usr/share/applications/tavos.desktop usr/share/tavos/autostart/tavos.desktop usr/lib/systemd/user/tavos.service \
         usr/share/man/man1/tavos.1.gz usr/share/icons/hicolor/scalable/apps/tavos.svg usr/share/icons/hicolor/48x48/apps/tavos.png; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
grep -q '^Exec=/usr/bin/tavos --dir /usr/share/tavos/sample$' "$root/usr/share/applications/tavos.desktop" ||
  fail "the menu entry does not start the installed program on the installed sample"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/tavos.desktop" "$root/usr/share/tavos/autostart/tavos.desktop"
fi
say "unpacked into a scratch root; its files are there"

# A port nothing listens on; should another program take it first, the next one is tried.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
mkdir -m 700 "$private/run" "$private/tmp"
start() {  # start <extra env...>: the installed program on the installed sample
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    env -u DISPLAY -u WAYLAND_DISPLAY TEMP="$private/tmp" XDG_RUNTIME_DIR="$private/run" "$@" \
      "$root/usr/bin/tavos" -s --dir "$root/usr/share/tavos/sample" "$port" 2>"$private/stderr" &
    pid=$!
    for i in $(seq 100); do
      curl -s -o /dev/null "http://127.0.0.1:$port/" && return 0
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    wait "$pid" || true
    pid=
    grep -q 'cannot listen' "$private/stderr" || fail "the installed program did not start: $(cat "$private/stderr")"
  done
  fail "no free port within five tries"
}
stop() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || fail "SIGTERM ended the program with status $status"
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then fail "port $port still answers after the stop"; fi
}

start
curl -fsS "http://127.0.0.1:$port/Tavo.html" -o "$private/start.html"
cmp -s "$private/start.html" "$root/usr/share/tavos/sample/Tavo.html" || fail "the start page differs from the installed one"
curl -fsS "http://127.0.0.1:$port/?s=kato&v=on" -o "$private/search.html"
grep -q 'kelmaro.css' "$private/search.html" || fail "the search gave no result page"
grep -q 'libQt6' "/proc/$pid/maps" && fail "without a display the program loaded Qt"
stop
say "the installed program served its sample on port $port, a search too, and stopped with status 0"

# With a display, the program finds the tray module in the install's lib/tavos/.
if command -v Xvfb >/dev/null; then
  exec 3>"$private/display"
  Xvfb -displayfd 3 -screen 0 320x240x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  exec 3>&-
  for i in $(seq 100); do [ -s "$private/display" ] && break; sleep 0.05; done
  [ -s "$private/display" ] || fail "Xvfb did not start"
  start DISPLAY=":$(head -1 "$private/display")"
  for i in $(seq 100); do grep -q libtavos-tray "/proc/$pid/maps" && break; sleep 0.05; done
  grep -q "$root/usr/lib/tavos/libtavos-tray.so" "/proc/$pid/maps" || fail "the tray module was not loaded from the install: $(cat "$private/stderr")"
  stop
  kill "$xvfb"
  xvfb=
  say "with a display the program loaded the installed tray module"
fi
say "passed; the scratch root is removed"

#!/usr/bin/env bash
# Builds the Debian package the README's way (tools/make-package.sh), checks it the way Debian and the
# desktops do (lintian, desktop-file-validate, appstreamcli, systemd-analyze, groff), installs it with
# apt, runs what it installed (the program from the menu entry through gio, and on a free loopback
# port; tavos-index on a dictionary of its own), and removes it again, leaving nothing behind.
#   tools/package-test.sh
# Runs as root: it installs the package (and the Debian packages the checks need, where missing), and
# refuses to run where tavos is installed already. Says a line per step on stderr.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "package-test: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

[ "$(id -u)" = 0 ] || fail "run it as root: it installs the package and removes it again"
if dpkg-query -W -f='${Status}' tavos 2>/dev/null | grep -q 'install ok installed'; then
  fail "tavos is installed on this machine; remove it first (the test installs and removes its own)"
fi
export DEBIAN_FRONTEND=noninteractive
apt_wait=(-o DPkg::Lock::Timeout=300)  # another apt run on the machine holds the lock for a while
tools/ensure-packages dpkg-dev curl python3 lintian desktop-file-utils systemd appstream groff man-db libglib2.0-bin

deb=$(tools/make-package.sh)
dir=$(dirname "$deb")

root=$(mktemp -d)
private=$(mktemp -d)
pid=
installed=0
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  if [ $installed = 1 ]; then apt-get "${apt_wait[@]}" remove --purge -y -qq tavos >/dev/null 2>&1 || true; fi
  rm -rf "$root" "$private"
}
trap cleanup EXIT

# The package's control fields.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
say "Depends: $depends"
say "Recommends: $recommends"
case "$depends" in *qt*|*Qt*) fail "Qt must be recommended, not depended on" ;; esac
case "$recommends" in *libqt6widgets6*) ;; *) fail "Recommends lacks libqt6widgets6" ;; esac
# Every package the programs depend on is one this machine has.
for name in $(echo "$depends" | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/ //g'); do
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' || fail "Depends names $name, which is not installed here"
done

# lintian: nothing but the override for the sample's encoding.
lintian --show-overrides "$deb" >"$private/lintian" 2>/dev/null || true
grep -q '^O: ' "$private/lintian" || fail "lintian did not run: $(cat "$private/lintian")"
if grep -E '^[EW]: ' "$private/lintian"; then fail "lintian has errors or warnings (above)"; fi
grep -E '^O: ' "$private/lintian" | grep -v ' national-encoding \[usr/share/tavos/sample/' && fail "lintian overrides more than the sample's encoding (above)"
say "lintian: no error, no warning; $(grep -c '^O: ' "$private/lintian") sample pages overridden as windows-1251"

# The package's files, unpacked into a scratch root.
dpkg -x "$deb" "$root"
for f in usr/bin/tavos usr/bin/tavos-index usr/lib/tavos/libtavos-tray.so usr/share/tavos/sample/Tavo.html \
         usr/share/tavos/sample/index.ind usr/share/applications/tavos.desktop usr/share/tavos/autostart/tavos.desktop \
         usr/lib/systemd/user/tavos.service usr/share/metainfo/io.github.tavos.tavos.metainfo.xml \
         usr/share/man/man1/tavos.1.gz usr/share/man/man1/tavos-index.1.gz usr/share/doc/tavos/copyright \
         usr/share/doc/tavos/changelog.gz usr/share/icons/hicolor/scalable/apps/tavos.svg \
         usr/share/icons/hicolor/48x48/apps/tavos.png; do
  [ -e "$root/$f" ] || fail "the package lacks /$f"
done
# Every path the entries and the unit name is one the package ships.
entries=(usr/share/applications/tavos.desktop usr/share/tavos/autostart/tavos.desktop usr/lib/systemd/user/tavos.service)
for entry in "${entries[@]}"; do
  for path in $(grep -E '^(Exec|ExecStart)=' "$root/$entry" | grep -oE '/[^ ]+'); do
    [ -e "$root$path" ] || fail "/$entry names $path, which the package does not ship"
  done
done
grep -q '^Exec=/usr/bin/tavos --dir /usr/share/tavos/sample$' "$root/usr/share/applications/tavos.desktop" ||
  fail "the menu entry does not start the packaged program on the packaged sample"
appstreamcli validate --no-net "$root/usr/share/metainfo/io.github.tavos.tavos.metainfo.xml" >"$private/appstream" 2>&1 ||
  fail "appstreamcli validate: $(cat "$private/appstream")"
appstreamcli validate-tree --no-net "$root" >"$private/appstream" 2>&1 || fail "appstreamcli validate-tree: $(cat "$private/appstream")"
say "the package ships its files, its entries name them, and its AppStream metadata validates"

# The manuals render without a warning on a terminal in UTF-8 and in ASCII, installed and from a clone.
for manual in "$root"/usr/share/man/man1/tavos.1.gz "$root"/usr/share/man/man1/tavos-index.1.gz doc/tavos.1 doc/tavos-index.1; do
  for device in utf8 ascii; do
    zcat -f "$manual" | groff -ww -man -T"$device" >"$private/manual" 2>"$private/groff" || fail "groff failed on $manual"
    [ -s "$private/groff" ] && fail "groff -T$device warns on $manual: $(cat "$private/groff")"
    grep -q '@[A-Z_]*@' "$private/manual" && fail "$manual holds a placeholder"
  done
done
version=$(dpkg-deb -f "$deb" Version)
for manual in doc/tavos.1 doc/tavos-index.1; do
  grep -q "^\.TH .* \"tavos $version\"" "$manual" || fail "$manual does not name version $version"
done
head -1 data/debian/changelog | grep -q "^tavos ($version) " || fail "data/debian/changelog does not begin with version $version"
grep -q "<release version=\"$version\"" data/desktop/io.github.tavos.tavos.metainfo.xml ||
  fail "the AppStream metadata lacks release $version"
say "both manuals render without warnings, installed and as they are in doc/; they, the changelog and the AppStream metadata name version $version"

# `cmake --install` of the same tree puts everything under /usr/local, and names it there.
DESTDIR="$root/local" cmake --install "$dir" >/dev/null
grep -q '^Exec=/usr/local/bin/tavos --dir /usr/local/share/tavos/sample$' "$root/local/usr/local/share/applications/tavos.desktop" ||
  fail "cmake --install: the menu entry does not name the program under /usr/local"
for f in usr/local/bin/tavos usr/local/bin/tavos-index usr/local/share/tavos/sample/index.ind usr/local/share/man/man1/tavos-index.1.gz; do
  [ -e "$root/local/$f" ] || fail "cmake --install lacks /$f"
done
say "cmake --install of the same tree installs under /usr/local and names /usr/local/bin/tavos"

# The package installed as the README says.
installed=1
apt "${apt_wait[@]}" install -y -qq "./$deb" >"$private/apt" 2>&1 || fail "apt install: $(cat "$private/apt")"
dpkg -L tavos >"$private/files"
say "installed with apt ($(wc -l <"$private/files") paths)"
desktop-file-validate /usr/share/applications/tavos.desktop /usr/share/tavos/autostart/tavos.desktop ||
  fail "desktop-file-validate (above)"
mkdir -m 700 "$private/run" "$private/tmp"
XDG_RUNTIME_DIR="$private/run" systemd-analyze --user verify /usr/lib/systemd/user/tavos.service ||
  fail "systemd-analyze verify of the user unit (above)"
[ "$(man -w tavos-index)" = /usr/share/man/man1/tavos-index.1.gz ] || fail "man does not find tavos-index(1)"
say "the entries pass desktop-file-validate, the unit systemd-analyze verify, man finds both manuals"

# A stand-in for xdg-open records what the program asks the desktop to open.
mkdir "$private/bin"
printf '#!/bin/sh\necho "$*" >>"%s/opened"\n' "$private" >"$private/bin/xdg-open"
chmod +x "$private/bin/xdg-open"
sandbox=(env -i HOME="$private" PATH="$private/bin:/usr/bin:/bin" TEMP="$private/tmp" XDG_RUNTIME_DIR="$private/run")

# The menu entry, launched as a desktop launches it, starts the program on its port 9999 (where that is
# free), which asks the desktop to open its start page. It is no child of this script: it is found
# by its port and its runtime directory, and stopped.
if ss -ltnH 'sport = :9999' | grep -q .; then
  say "port 9999 is taken here: gio launch of the menu entry skipped"
else
  "${sandbox[@]}" gio launch /usr/share/applications/tavos.desktop || fail "gio launch of the menu entry"
  launched=
  for i in $(seq 100); do
    launched=$(ss -ltnpH 'sport = :9999' | grep -o 'pid=[0-9]*' | head -1 | cut -d= -f2)
    [ -n "$launched" ] && break
    sleep 0.05
  done
  [ -n "$launched" ] || fail "gio launch: nothing listens on port 9999"
  tr '\0' '\n' <"/proc/$launched/environ" | grep -qx "XDG_RUNTIME_DIR=$private/run" || fail "port 9999 is held by a program this test did not start"
  [ "$(readlink "/proc/$launched/exe")" = /usr/bin/tavos ] || fail "gio launch started $(readlink "/proc/$launched/exe")"
  curl -fsS "http://127.0.0.1:9999/Tavo.html" -o "$private/start.html"
  cmp -s "$private/start.html" /usr/share/tavos/sample/Tavo.html || fail "the launched program serves another start page"
  for i in $(seq 100); do [ -s "$private/opened" ] && break; sleep 0.05; done
  grep -qx 'http://localhost:9999/Tavo.html' "$private/opened" || fail "the launched program did not open its start page"
  kill -TERM "$launched"
  for i in $(seq 100); do
    state=$(awk '/^State:/ {print $2}' "/proc/$launched/status" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] && break
    sleep 0.05
  done
  [ -z "$state" ] || [ "$state" = Z ] || fail "the launched program did not stop on SIGTERM"
  say "gio launch of the menu entry started /usr/bin/tavos on the sample, it opened its start page, and stopped"
fi

# A port nothing listens on; should another program take it first, the next one is tried.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
start() {  # start DIR [VAR=value...]: the installed program, silently, on DIR
  local served=$1
  shift
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    "${sandbox[@]}" "$@" /usr/bin/tavos -s --dir "$served" "$port" 2>"$private/stderr" &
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

start /usr/share/tavos/sample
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
  start /usr/share/tavos/sample DISPLAY=":$(head -1 "$private/display")"
  for i in $(seq 100); do grep -q libtavos-tray "/proc/$pid/maps" && break; sleep 0.05; done
  grep -q "/usr/lib/tavos/libtavos-tray.so" "/proc/$pid/maps" || fail "the tray module was not loaded from the install: $(cat "$private/stderr")"
  stop
  kill "$xvfb"
  xvfb=
  say "with a display the program loaded the installed tray module"
fi

# The installed tavos-index: the sample's index is up to date, and a dictionary written in UTF-8
# becomes one the installed program serves and finds words in.
/usr/bin/tavos-index --check /usr/share/tavos/sample >/dev/null || fail "tavos-index --check: the installed sample's index is stale"
mkdir "$private/src"
cp /usr/share/tavos/sample/kelmaro.css "$private/src/"
printf '%s\n' '<html><head><meta charset="utf-8"><title>Mia vortaro</title></head><body>' \
  '<p><a href="a.html">A</a></p></body></html>' >"$private/src/Tavo.html"
printf '%s\n' '<html><head><meta charset="utf-8"><link rel="stylesheet" href="kelmaro.css"></head><body>' \
  '<dl id="akv">' '<dt><span class="rad">akv</span>/o</dt>' '<dd>вода</dd>' \
  '<dd><i>Mi trinkas freŝan akvon.</i> Я пью свежую воду.</dd>' '</dl>' '</body></html>' >"$private/src/a.html"
/usr/bin/tavos-index --import "$private/src" "$private/dict" >"$private/index-out" 2>&1 ||
  fail "tavos-index --import: $(cat "$private/index-out")"
start "$private/dict"
curl -fsS "http://127.0.0.1:$port/?s=akvo&v=on" -o "$private/search.html"
grep -q 'id="akv"' "$private/search.html" || fail "the imported dictionary does not find akvo"
stop
say "the installed tavos-index imported a dictionary written in UTF-8, and the program finds its words"

# Removed, the package leaves none of its files and none of its own directories.
apt-get "${apt_wait[@]}" remove --purge -y -qq tavos >"$private/apt" 2>&1 || fail "apt-get remove: $(cat "$private/apt")"
installed=0
while read -r path; do
  [ -f "$path" ] || [ -L "$path" ] && fail "$path is left after the removal"
done <"$private/files"
for d in /usr/share/tavos /usr/lib/tavos /usr/share/doc/tavos; do
  [ -e "$d" ] && fail "$d is left after the removal"
done
dpkg-query -W -f='${Status}' tavos 2>/dev/null | grep -q 'installed' && fail "dpkg still knows tavos after the purge"
say "apt-get remove --purge left none of the package's files"
say "passed"

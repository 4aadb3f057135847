#!/usr/bin/env bash
# http_bench.sh - serves the same two static pages (4 KB and 40 KB) from tavos and from nginx and
# measures both with wrk over keep-alive loopback connections, side by side in one run.
#
# Usage: bench/http_bench.sh
# Environment:
#   TAVOS_BIN    the program to measure (default: build/tavos beside this script's folder)
#   DURATION     length of each measured wrk run (default 10s)
#   WARMUP       length of the unmeasured run before each measured one (default 2s; 0 to skip)
#   THREADS      wrk threads (default 2)
#   CONNECTIONS  connection counts to try (default "16 128")
#
# Both servers run on this machine together with wrk, so the figures compare the two servers under
# the same conditions; they are not absolute capacities. Traffic goes to 127.0.0.1 only.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TAVOS_BIN=${TAVOS_BIN:-$here/../build/tavos}
DURATION=${DURATION:-10s}
WARMUP=${WARMUP:-2s}
THREADS=${THREADS:-2}
CONNECTIONS=${CONNECTIONS:-"16 128"}
SIZES="4096 40960"

die() { printf 'http_bench: %s\n' "$*" >&2; exit 1; }

ensure_tools() {
  local missing=()
  command -v wrk >/dev/null 2>&1 || missing+=(wrk)
  command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || missing+=(nginx-light)
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || die "missing ${missing[*]}; install them (apt-get install ${missing[*]}) and run again"
  echo "installing ${missing[*]} ..." >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null ||
    { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null; } ||
    die "could not install ${missing[*]}"
}

ensure_tools
NGINX=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$TAVOS_BIN" ] || die "no program at $TAVOS_BIN (build the tavos target, or set TAVOS_BIN)"
TAVOS_BIN=$(cd "$(dirname "$TAVOS_BIN")" && pwd)/$(basename "$TAVOS_BIN")

work=$(mktemp -d "${TMPDIR:-/tmp}/http_bench.XXXXXX")
tavos_pid=""
nginx_pid=""
cleanup() {
  local pid
  for pid in $tavos_pid $nginx_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $tavos_pid $nginx_pid; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A loopback port that nothing answers on at the moment; bounded number of tries.
free_port() {
  local try port
  for try in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  die "no free loopback port found"
}

# Waits up to five seconds for the port to accept connections while the process lives.
wait_ready() {
  local pid=$1 port=$2 try
  for try in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || return 1
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# An HTML page of exactly `size` bytes.
make_page() {
  local path=$1 size=$2
  local head='<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN"
  "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=windows-1251" />
<title>bench</title>
</head>
<body>
<p>'
  local tail='</p>
</body>
</html>
'
  {
    printf '%s' "$head"
    # yes ends on SIGPIPE once head has enough; the size is checked below.
    yes 'La kato kaptis muson, kaj la hundo bojis al la kato.' | head -c $((size - ${#head} - ${#tail})) || true
    printf '%s' "$tail"
  } >"$path"
  [ "$(stat -c %s "$path")" -eq "$size" ] || die "page $path is not $size bytes"
}

www=$work/www
mkdir -p "$www" "$work/temp" "$work/run" "$work/nginx"
chmod 700 "$work/run"
for size in $SIZES; do
  make_page "$www/page$((size / 1024))k.html" "$size"
done
# nginx drops its workers to an unprivileged user when started as root; they must read the pages.
chmod 755 "$work" "$www"
chmod 644 "$www"/*.html

# --- tavos: the pages are its working directory; result pages and its instance lock stay private.
tavos_port=$(free_port)
(
  cd "$www"
  exec env -u DISPLAY -u WAYLAND_DISPLAY TEMP="$work/temp" XDG_RUNTIME_DIR="$work/run" \
    "$TAVOS_BIN" -s "$tavos_port" >"$work/tavos.log" 2>&1
) &
tavos_pid=$!
wait_ready "$tavos_pid" "$tavos_port" || die "tavos did not start on port $tavos_port: $(cat "$work/tavos.log")"

# --- nginx: its own prefix, configuration, logs and temporary paths, in the foreground.
nginx_port=$(free_port)
while [ "$nginx_port" = "$tavos_port" ]; do nginx_port=$(free_port); done
nginx_v=$("$NGINX" -V 2>&1)
temp_paths=""
for kind in client_body fastcgi proxy scgi uwsgi; do
  flag=${kind%_body}
  [ "$kind" = client_body ] && flag=client-body
  if printf '%s' "$nginx_v" | grep -q -- "--http-$flag-temp-path"; then
    temp_paths+="  ${kind}_temp_path $work/nginx/$kind;"$'\n'
  fi
done
cat >"$work/nginx/nginx.conf" <<EOF
daemon off;
master_process on;
worker_processes auto;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 4096; }
http {
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  access_log off;
  keepalive_requests 1000000;
  keepalive_timeout 65;
  types { text/html html; }
  default_type application/octet-stream;
$temp_paths  server {
    listen 127.0.0.1:$nginx_port;
    root $www;
  }
}
EOF
"$NGINX" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" \
  >"$work/nginx/stdout.log" 2>&1 &
nginx_pid=$!
wait_ready "$nginx_pid" "$nginx_port" ||
  die "nginx did not start on port $nginx_port: $(cat "$work/nginx/error.log" "$work/nginx/stdout.log" 2>/dev/null)"

# Both must answer with the whole page before anything is measured.
check_page() {
  local port=$1 page=$2 size=$3 got
  if command -v curl >/dev/null 2>&1; then
    got=$(curl -s -o /dev/null -m 5 -w '%{http_code} %{size_download}' "http://127.0.0.1:$port/$page") || got="none"
    [ "$got" = "200 $size" ] || die "port $port answered $page with '$got', expected '200 $size'"
  fi
}
for size in $SIZES; do
  check_page "$tavos_port" "page$((size / 1024))k.html" "$size"
  check_page "$nginx_port" "page$((size / 1024))k.html" "$size"
done

# Converts a wrk duration (850.00us, 1.20ms, 2.00s) to milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n *= 1; else if (v ~ /m$/) n *= 60000; else if (v ~ /s$/) n *= 1000
    printf "%.3f", n }'
}

# Runs wrk once; prints "req/s p50_ms p99_ms errors".
measure() {
  local port=$1 page=$2 conns=$3 out rps p50 p99 errors
  if [ "$WARMUP" != 0 ]; then
    wrk -t "$THREADS" -c "$conns" -d "$WARMUP" --timeout 5s "http://127.0.0.1:$port/$page" >/dev/null 2>&1 || true
  fi
  out=$(wrk -t "$THREADS" -c "$conns" -d "$DURATION" --timeout 5s --latency "http://127.0.0.1:$port/$page" 2>&1) ||
    { printf 'wrk failed against port %s: %s\n' "$port" "$out" >&2; return 1; }
  printf '%s\n' "$out" >>"$work/wrk.log"
  rps=$(printf '%s\n' "$out" | awk '/^Requests\/sec:/ { print $2 }')
  p50=$(to_ms "$(printf '%s\n' "$out" | awk '$1 == "50%" { print $2 }')")
  p99=$(to_ms "$(printf '%s\n' "$out" | awk '$1 == "99%" { print $2 }')")
  errors=$(printf '%s\n' "$out" | awk '
    /Socket errors:/ { gsub(/,/, ""); n += $4 + $6 + $8 + $10 }
    /Non-2xx or 3xx responses:/ { n += $5 }
    END { print n + 0 }')
  echo "${rps:-0} $p50 $p99 $errors"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo "tavos: $TAVOS_BIN (port $tavos_port); nginx: $("$NGINX" -v 2>&1 | sed 's/.*: //') (port $nginx_port, workers auto)"
echo "wrk: $THREADS threads, keep-alive, $DURATION per run after a $WARMUP warm-up; $(nproc) CPUs shared by both servers and wrk"
echo
fmt='%-5s %5s  %12s %12s %6s  %9s %9s %6s  %10s %10s  %s\n'
printf "$fmt" size conns "tavos req/s" "nginx req/s" ratio "tavos p50" "nginx p50" ratio "tavos p99*" "nginx p99*" errors
for size in $SIZES; do
  page="page$((size / 1024))k.html"
  for conns in $CONNECTIONS; do
    t=$(measure "$tavos_port" "$page" "$conns") || die "measuring tavos failed"
    n=$(measure "$nginx_port" "$page" "$conns") || die "measuring nginx failed"
    read -r t_rps t_p50 t_p99 t_err <<<"$t"
    read -r n_rps n_p50 n_p99 n_err <<<"$n"
    printf "$fmt" "$((size / 1024))KB" "$conns" "$t_rps" "$n_rps" "$(ratio "$t_rps" "$n_rps")" \
      "${t_p50}ms" "${n_p50}ms" "$(ratio "$t_p50" "$n_p50")" "${t_p99}ms" "${n_p99}ms" "$t_err/$n_err"
  done
done
echo
echo "req/s ratio: tavos / nginx (above 1: tavos serves more); p50 ratio: tavos / nginx (above 1: tavos is slower)."
echo "* p99 over a ${DURATION} run on a shared machine is dominated by scheduling noise; treat it as unreliable."
echo "errors: socket errors and non-2xx answers seen by wrk, tavos/nginx."

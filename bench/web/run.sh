#!/usr/bin/env bash
# wrk: the small JSON route with middleware at 64 keep-alive connections, beside nginx serving the
# same bytes as a static file; prints both rates and their ratio, then the memory cost of 1,000 idle
# keep-alive connections. Everything listens on 127.0.0.1; bounded in time; stops what it started.
#   bench/web/run.sh [build dir] [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
secs=${2:-10}
command -v wrk >/dev/null && command -v nginx >/dev/null || { echo "bench: needs wrk and nginx (scripts/deps)" >&2; exit 1; }
ninja -C "$build" bench_web_server >/dev/null
tmp=$(mktemp -d)
server_pid=""; nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/root"
"$build/bench/web/bench_web_server" 4 8 "$tmp/root" >"$tmp/server.out" 2>"$tmp/server.err" &
server_pid=$!
for _ in $(seq 50); do grep -q '^port ' "$tmp/server.out" && break; sleep 0.1; done
port=$(sed -n 's/^port //p' "$tmp/server.out")

body=$(curl -s "http://127.0.0.1:$port/ping")
mkdir -p "$tmp/www"
printf '%s' "$body" >"$tmp/www/ping"
nport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$tmp/nginx.conf" <<CONF
worker_processes 4;
daemon off;
pid $tmp/nginx.pid;
error_log $tmp/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $tmp; proxy_temp_path $tmp; fastcgi_temp_path $tmp; uwsgi_temp_path $tmp; scgi_temp_path $tmp;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nport;
    root $tmp/www;
    location = /ping { default_type application/json; }
  }
}
CONF
nginx -c "$tmp/nginx.conf" -p "$tmp" &
nginx_pid=$!
sleep 0.5
[ "$(curl -s "http://127.0.0.1:$nport/ping")" = "$body" ] || { echo "bench: nginx serves other bytes" >&2; exit 1; }

rate() { wrk -t4 -c64 -d"${secs}s" "$1" | tee "$tmp/wrk.out" >&2; awk '/Requests\/sec/ {print $2}' "$tmp/wrk.out"; }
echo "== opsdesk /ping (2 middleware, JSON writer)" >&2
ours=$(rate "http://127.0.0.1:$port/ping")
echo "== nginx static, same bytes" >&2
theirs=$(rate "http://127.0.0.1:$nport/ping")
echo "wrk 64 connections ${secs}s: opsdesk $ours req/s, nginx $theirs req/s, ratio $(python3 -c "print(f'{$ours/$theirs:.2f}')")"
python3 bench/web/idle_conns.py "$port" "$server_pid" 1000

# Shared by the bench scripts (sourced): a build, the local servers, free ports, CPU pinning, wrk
# figures, and the opsdesk server on a bench schema of its own. Every script stops what it started.
# Loopback only; every load is bounded in time.
set -euo pipefail
bench_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench_build="${OPSDESK_BUILD_DIR:-$bench_root/build}"
# Another server binary to measure (an older build, for a before-and-after in one run).
bench_binary="${OPSDESK_BENCH_BINARY:-$bench_build/opsdesk}"
export OPSDESK_SERVICES_ENV="${OPSDESK_SERVICES_ENV:-$bench_root/var/services.env}"
bench_tmp=$(mktemp -d)
chmod 755 "$bench_tmp"  # nginx workers read the files they serve from here
bench_pids=()
bench_cleanup_hooks=()

bench_cleanup() {
  local hook pid
  for hook in "${bench_cleanup_hooks[@]}"; do $hook || true; done
  for pid in "${bench_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${bench_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$bench_tmp"
}
trap bench_cleanup EXIT

# Packages (wrk, nginx, mariadb client), the test servers' binaries and a configured build of the
# named targets. scripts/deps is idempotent and also provides what no command name shows (the
# MongoDB-wire server), so it always runs.
bench_build_targets() {
  "$bench_root/scripts/deps" >&2
  if [ ! -f "$bench_build/build.ninja" ]; then
    cmake -S "$bench_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  ninja -C "$bench_build" "$@" >/dev/null
}

# The local MariaDB, Redis and MongoDB-wire servers, started when their settings are missing.
bench_services() {
  [ -f "$OPSDESK_SERVICES_ENV" ] || "$bench_root/scripts/services" start >&2
  # Exported: the plain clients (bench_raw_rows) read them from their environment.
  set -a
  # shellcheck disable=SC1090
  . "$OPSDESK_SERVICES_ENV"
  set +a
}

bench_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Servers run on the first half of the CPUs, the load generator on the other half (one CPU for
# each on a machine of two).
bench_cpus() {
  local n; n=$(nproc)
  local half=$(( n / 2 > 0 ? n / 2 : 1 ))
  server_cpus="0-$(( half - 1 ))"
  if [ "$n" -ge 2 ]; then load_cpus="$half-$(( n - 1 ))"; else load_cpus="0"; fi
  server_ncpu=$half
  load_ncpu=$(( n - half > 0 ? n - half : 1 ))
}
bench_cpus

bench_sql() { # schema, mariadb args...
  local schema=$1; shift
  MYSQL_PWD="$OPSDESK_MYSQL_PASSWORD" mariadb -h "$OPSDESK_MYSQL_HOST" -P "$OPSDESK_MYSQL_PORT" \
    -u "$OPSDESK_MYSQL_USER" --default-character-set=utf8mb4 "$@" ${schema:+"$schema"}
}

# A schema of its own with the seed, `users` extra operators and a known administrator password
# (in $bench_password); dropped at exit.
bench_schema() { # users
  bench_schema_name="opsdesk_bench_$$"
  bench_sql "" -e "CREATE DATABASE \`$bench_schema_name\` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci"
  bench_cleanup_hooks+=(bench_drop_schema)
  bench_sql "$bench_schema_name" < "$bench_root/sql/schema.sql"
  bench_sql "$bench_schema_name" < "$bench_root/sql/seed.sql"
  [ -f "$bench_root/sql/seed_console.sql" ] && bench_sql "$bench_schema_name" < "$bench_root/sql/seed_console.sql"
  bench_password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 16)
  local salt; salt=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
  local digest; digest=$(printf '%s%s' "$bench_password" "$salt" | md5sum | cut -d' ' -f1)
  bench_sql "$bench_schema_name" -e "UPDATE sys_user SET password='$digest', salt='$salt' WHERE username='admin'"
  if [ "${1:-0}" -gt 0 ]; then bench_add_operators 1 "$1"; fi
}
# Operators numbered first..last (user<n>) into the bench schema.
bench_add_operators() { # first last
  bench_sql "$bench_schema_name" -e "INSERT INTO sys_user (uuid, username, real_name, password, salt, depart_id, user_type, status, email, tel, remark, update_time, update_id, create_time, create_id) SELECT UUID(), CONCAT('user', seq), CONCAT('name ', seq), MD5(seq), 'salt', 1 + seq % 10, 2, 1, CONCAT('user', seq, '@example.com'), '13800000000', 'seeded <bench> & more', '2024-01-01 00:00:00', 1, '2024-01-01 00:00:00', 1 FROM seq_$1_to_$2; ANALYZE TABLE sys_user;" >/dev/null
}
bench_drop_schema() { bench_sql "" -e "DROP DATABASE IF EXISTS \`$bench_schema_name\`"; }

# Starts build/opsdesk on a fresh port with the shipped defaults (only the address, the static root,
# the stores and a token key are set), pinned to the server CPUs; extra TOML lines of [server] may be
# given. The static root is public/, or $bench_server_root when set. Sets opsdesk_pid, opsdesk_port,
# opsdesk_url, opsdesk_log.
bench_start_opsdesk() { # [server-section lines...]
  opsdesk_port=$(bench_port)
  local dir="$bench_tmp/opsdesk-$opsdesk_port"
  mkdir -p "$dir"
  local key; key=$(head -c 64 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 32)
  install -m 600 /dev/null "$dir/config.toml"  # owner-only before the secrets go in
  {
    echo 'url-path = ""'
    echo "[server]"
    echo "address = \"127.0.0.1:$opsdesk_port\""
    echo "server-root = \"${bench_server_root:-$bench_root/public}\""
    local line; for line in "$@"; do echo "$line"; done
    echo "[database]"
    echo "link = \"mysql:$OPSDESK_MYSQL_USER:$OPSDESK_MYSQL_PASSWORD@tcp($OPSDESK_MYSQL_HOST:$OPSDESK_MYSQL_PORT)/$bench_schema_name?charset=utf8mb4\""
    echo "[redis]"
    echo "default = \"$OPSDESK_REDIS_HOST:$OPSDESK_REDIS_PORT,0\""
    echo "[veskel]"
    echo "encrypt-key = \"$key\""
    echo "[mongo]"
    echo "default = \"$OPSDESK_MONGO_URI\""
    # More sections of the caller's own ([gm], [db]...).
    [ -z "${bench_extra_toml:-}" ] || printf '%s\n' "$bench_extra_toml"
  } >"$dir/config.toml"
  opsdesk_log="$dir/out.log"
  # The log goes through a pipe, as to a journal (bench/sink): each line cut to its first kilobyte so
  # that the answers the request log copies do not fill the disk, written as it comes, so that the
  # log can be read while the server runs.
  ninja -C "$bench_build" bench_log_sink >/dev/null
  (cd "$bench_root" && exec taskset -c "$server_cpus" "$bench_binary" --config "$dir/config.toml") \
    > >(taskset -c "$load_cpus" "$bench_build/bench/sink/bench_log_sink" "$opsdesk_log") \
    2>"$dir/err.log" &
  opsdesk_pid=$!
  bench_pids+=("$opsdesk_pid")
  opsdesk_url="http://127.0.0.1:$opsdesk_port"
  local i; for i in $(seq 100); do
    curl -s -o /dev/null "$opsdesk_url/nothing" && return 0
    kill -0 "$opsdesk_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "bench: opsdesk did not start:" >&2; cat "$dir/err.log" "$opsdesk_log" >&2; exit 1
}

bench_stop_opsdesk() {
  kill "$opsdesk_pid" 2>/dev/null || true
  wait "$opsdesk_pid" 2>/dev/null || true
}

# Signs the administrator in; the token in $opsdesk_token.
bench_sign_in() {
  opsdesk_token=$(curl -s "$opsdesk_url/login/submit" --data "username=admin&passwd=$bench_password" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["data"]["token"])')
}

# nginx serving the directory $1 on a fresh port with the CPUs of the server; sets nginx_port.
# Directives of its http section may be added (open_file_cache...).
bench_start_nginx() { # root, [worker processes], [http directives]
  nginx_port=$(bench_port)
  local dir="$bench_tmp/nginx-$nginx_port" workers=${2:-$server_ncpu}
  mkdir -p "$dir"
  cat >"$dir/nginx.conf" <<CONF
worker_processes $workers;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 16384; }
http {
  access_log off;
  client_body_temp_path $dir; proxy_temp_path $dir; fastcgi_temp_path $dir; uwsgi_temp_path $dir; scgi_temp_path $dir;
  keepalive_requests 100000000;
  keepalive_timeout 120s;
  sendfile on;
  tcp_nopush on;
  types { text/css css; application/json json; }
  default_type application/json;
  ${3:-}
  server {
    listen 127.0.0.1:$nginx_port;
    root $1;
  }
}
CONF
  taskset -c "$server_cpus" nginx -c "$dir/nginx.conf" -p "$dir" &
  nginx_pid=$!
  bench_pids+=("$nginx_pid")
  local i; for i in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && return 0
    sleep 0.1
  done
  echo "bench: nginx did not start" >&2; cat "$dir/error.log" >&2; exit 1
}

# wrk on the load CPUs; prints "<req/s> <p99 ms>" and keeps wrk's report in $bench_tmp/wrk.last.
bench_wrk() { # connections seconds url [wrk args...]
  local conns=$1 secs=$2 url=$3; shift 3
  local threads=$load_ncpu
  [ "$threads" -gt "$conns" ] && threads=$conns
  taskset -c "$load_cpus" wrk --latency -t"$threads" -c"$conns" -d"${secs}s" "$@" "$url" >"$bench_tmp/wrk.last"
  python3 - "$bench_tmp/wrk.last" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
rate = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
def ms(v, unit):
    return float(v) * {"us": 0.001, "ms": 1.0, "s": 1000.0}[unit]
m = re.search(r"^\s+99%\s+([\d.]+)(us|ms|s)\s*$", text, re.M)
p99 = ms(*m.groups()) if m else float("nan")
bad = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
errors = re.search(r"Socket errors: (.*)", text)
print(f"{rate:.0f} {p99:.2f}")
if errors:
    print("wrk: socket errors: " + errors.group(1), file=sys.stderr)
PY
}

bench_rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

bench_ratio() { python3 -c "import sys; a,b=float(sys.argv[1]),float(sys.argv[2]); print(f'{a/b:.2f}' if b else 'nan')" "$1" "$2"; }

# One result line: "ratio <name> <value> [spread ±<s>%] (target <text>)"; bench/run-all collects
# them and judges targets of the forms ">= x", "<= x", "within x", "x or less" and "a..b". The
# spread, where given, is how far the rounds' own ratios lie apart (bench_spread).
bench_result() { # name value target-text [spread]
  if [ -n "${4:-}" ]; then
    printf 'ratio %-34s %6s spread ±%-5s (target %s)\n' "$1" "$2" "${4#±}" "$3"
  else
    printf 'ratio %-34s %6s   (target %s)\n' "$1" "$2" "$3"
  fi
}

# The spread of one ratio over rounds: each round's ratio (ours over theirs, from runs of the same
# round), then half their range over their middle, as a percentage ("12%").
bench_spread() { # "ours theirs" pairs, one per line, on standard input
  python3 -c '
import sys
r = [float(a) / float(b) for a, b in (l.split()[:2] for l in sys.stdin if l.strip()) if float(b)]
print(f"{100 * (max(r) - min(r)) / (max(r) + min(r)):.0f}%" if r and max(r) + min(r) else "-")'
}

# Runs a command with its standard output to the file given and prints its peak resident memory
# in KiB (of the command or the largest process it waited for).
bench_peak_kb() { # output-file command...
  local out=$1; shift
  /usr/bin/time -f '%M' -o "$bench_tmp/peak.kb" "$@" >"$out"
  tail -1 "$bench_tmp/peak.kb"
}

#!/usr/bin/env bash
# Load benchmark of the tabulo server on loopback, with the limits it is measured against.
#
# Builds the release binary (build/bench), starts it in a temporary working directory (it
# listens on port 3000), seeds ten users through POST /user/add and the payments straight
# into the database with sqlite3, and drives each route with wrk against 127.0.0.1. The same
# run measures the limits: nginx (one worker) serving the same page bytes and static file on
# 127.0.0.1:3080, and bench/raw_sqlite doing each route's database work through the SQLite C
# API, on a copy of the server's database: with one connection held open beside the actions
# (the limit) and with the actions alone (for comparison). The server's runs and its limits'
# runs alternate over BENCH_ROUNDS rounds, and each ratio is the median of the rounds' ratios,
# so that a busy moment of the machine spoils neither side alone. Prints, per route: requests/s,
# p50 and p99 latency (best round), non-2xx replies (all rounds), the server's peak RSS while
# that route was loaded, and the ratio to the route's limit; at the end, the size of the
# server's write-ahead log.
#
# Takes about two and a half minutes. Not part of CI. Settings, all optional:
#   BENCH_SECONDS (2) per wrk run, BENCH_ROUNDS (3), BENCH_THREADS (2) and
#   BENCH_CONNECTIONS (16) of wrk; BENCH_PIN=0 leaves the processes unpinned.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${BENCH_SECONDS:-2}
rounds=${BENCH_ROUNDS:-3}
threads=${BENCH_THREADS:-2}
connections=${BENCH_CONNECTIONS:-16}
server_port=3000
nginx_port=3080
build="$root/build/bench"

say() { printf '%s\n' "$*" >&2; }

# --- tools ----------------------------------------------------------------------------------
missing=()
command -v wrk >/dev/null || missing+=(wrk)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
command -v sqlite3 >/dev/null || missing+=(sqlite3)
command -v curl >/dev/null || missing+=(curl)
if [ ${#missing[@]} -gt 0 ]; then
  say "installing: ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# One core for the server under test and for its limits, two others for wrk.
pin_server=()
pin_load=()
if [ "${BENCH_PIN:-1}" = 1 ] && command -v taskset >/dev/null && [ "$(nproc)" -ge 4 ]; then
  pin_server=(taskset -c 1)
  pin_load=(taskset -c 2,3)
fi

# --- build ----------------------------------------------------------------------------------
say "building the release binary in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTABULO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# --- working directories, and stopping everything at the end ----------------------------------
for port in $server_port $nginx_port; do
  if curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/"; then
    say "port $port is already in use; stop whatever listens there first"
    exit 1
  fi
done

work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  set +e
  for pid in $server_pid $nginx_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

wait_for() {  # URL PID: waits up to 5 s for an answer while PID lives
  for _ in $(seq 100); do
    kill -0 "$2" 2>/dev/null || { say "the process serving $1 ended"; return 1; }
    curl -s -o /dev/null --max-time 1 "$1" && return 0
    sleep 0.05
  done
  say "no answer from $1"
  return 1
}

run="$work/run"
mkdir -p "$run/public"
# 1 KiB of script text as the static file.
{ yes 'console.log("tabulo bench");' || true; } | head -c 1024 >"$run/public/bench.js"
head -c 1048576 /dev/urandom >"$run/public/big.bin"  # 1 MiB
head -c 96 /dev/urandom >"$run/sessionKey"
chmod 600 "$run/sessionKey"

(cd "$run" && exec "${pin_server[@]}" "$build/tabulo" >"$work/server.out" 2>"$work/server.err") &
server_pid=$!
base="http://127.0.0.1:$server_port"
wait_for "$base/" "$server_pid"

# nginx serves the server's own page bytes and the same files, opening the file for every
# request as the server does (no open_file_cache); plain reads for the 1 KiB file, where they
# beat sendfile, and sendfile for the 1 MiB file, as the server does.
ng="$work/nginx"
mkdir -p "$ng/html" "$ng/temp"
curl -s "$base/" >"$ng/html/index.html"
cp "$run/public/bench.js" "$run/public/big.bin" "$ng/html/"
chmod 755 "$work" "$ng" "$ng/html"  # the worker runs as an unprivileged user
chmod 644 "$ng/html/"*
cat >"$ng/nginx.conf" <<EOF
worker_processes 1;
daemon off;
pid $ng/nginx.pid;
error_log $ng/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  types { text/html html; text/javascript js; }
  default_type application/octet-stream;
  client_body_temp_path $ng/temp/body;
  proxy_temp_path $ng/temp/proxy;
  fastcgi_temp_path $ng/temp/fastcgi;
  uwsgi_temp_path $ng/temp/uwsgi;
  scgi_temp_path $ng/temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $ng/html;
    index index.html;
    location = /big.bin { sendfile on; }
  }
}
EOF
"${pin_server[@]}" "$nginx_bin" -p "$ng" -e "$ng/error.log" -c "$ng/nginx.conf" &
nginx_pid=$!
nginx_base="http://127.0.0.1:$nginx_port"
wait_for "$nginx_base/" "$nginx_pid"

# --- seeding ---------------------------------------------------------------------------------
login="user0@bench.example"
post_user() {  # EMAIL NAME [COOKIE]
  local status
  status=$(curl -s -o /dev/null -w '%{http_code}' ${3:+-H "Cookie: SESSION=$3"} \
    --data-urlencode "email=$1" --data-urlencode "name=$2" "$base/user/add")
  [ "$status" = 200 ] || { say "POST /user/add $1 gave $status"; exit 1; }
}
post_user "$login" "User 0"  # the first user needs no session
cookie=$("$build/bench/bench_cookie" "$run/sessionKey" "$login")
for k in $(seq 1 9); do post_user "user$k@bench.example" "User $k" "$cookie"; done

# Payments go straight into the database, in the stored forms the server writes, spread over
# the ten users (keys 1 to 10).
seed_payments() {  # COUNT: tops the payment table up to COUNT rows
  local have
  have=$(sqlite3 "$run/database" 'SELECT count(*) FROM payment;')
  [ "$have" -lt "$1" ] || return 0
  sqlite3 "$run/database" "
    WITH RECURSIVE n(i) AS (SELECT $have UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $1)
    INSERT INTO payment(user_id, creation, name, cost)
    SELECT 1 + i % 10,
           printf('2024-%02d-%02dT%02d:%02d:%02d.%06d', 1 + i % 12, 1 + i % 28, i % 24, i % 60,
                  (i * 7) % 60, 1 + (i * 7919) % 999999),
           'Payment number ' || i, (i * 37) % 100000 - 5000
    FROM n;"
}

# --- measuring -------------------------------------------------------------------------------
# $runs: one line per run, "who|route|per second|p50|p99|non-2xx|peak RSS KiB", where who is
# "server", "nginx", "raw held" (raw_sqlite with the held connection, the limit) or "raw each"
# (the actions alone, for comparison); the limits have "-" for what they do not report. Each run of the server is
# followed at once by one of its limit; the k-th of either are a pair.
runs="$work/runs"
: >"$runs"

# One wrk run: load WHO ROUTE URL [wrk options...]
load() {
  local who=$1 route=$2 url=$3 out="$work/wrk.out" rss="-"
  shift 3
  [ "$who" != server ] || echo 5 >"/proc/$server_pid/clear_refs" 2>/dev/null || true  # new peak window
  "${pin_load[@]}" wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency "$@" "$url" >"$out"
  [ "$who" != server ] || rss=$(awk '/^VmHWM:/ {print $2}' "/proc/$server_pid/status")
  awk -v who="$who" -v route="$route" -v rss="$rss" '
    /Requests\/sec:/ { rps = $2 }
    /^ +50%/ { p50 = $2 }
    /^ +99%/ { p99 = $2 }
    /Non-2xx or 3xx responses:/ { bad = $5 }
    END { printf "%s|%s|%s|%s|%s|%d|%s\n", who, route, rps, p50, p99, bad, rss }
  ' "$out" >>"$runs"
  if grep -q 'Socket errors' "$out"; then say "$who $route: $(grep 'Socket errors' "$out")"; fi
}

# raw_sqlite works on a copy of the server's database: the server holds a connection to its
# own file, which would spare raw_sqlite's actions the last close too.
limit_db="$work/limit/database"
mkdir -p "$work/limit"
copy_database() {
  rm -f "$limit_db" "$limit_db-wal" "$limit_db-shm"
  sqlite3 "$run/database" ".backup '$limit_db'"
}

# Two raw_sqlite runs, held and each: raw ROUTE WORK, on the copy of the server's database.
raw() {
  # The server may still be answering requests that wrk left behind, on the same core.
  sleep 0.5
  local rate mode
  for mode in held each; do
    rate=$("${pin_server[@]}" "$build/bench/raw_sqlite" "$limit_db" "$2" "$seconds" "$login" "$mode" 2>"$work/raw.err") ||
      { say "raw_sqlite $2 $mode: $(cat "$work/raw.err")"; exit 1; }
    if [ "$mode" = held ]; then echo "raw held|$1|$rate|-|-|0|-"; else echo "raw each|$1|$rate|-|-|0|-"; fi >>"$runs"
  done
}

# Checks a route's answer before loading it, so that no run measures refusals.
expect() {  # WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || { say "$1: got '$2', expected '$3'"; exit 1; }
}
same_as() {  # URL FILE: "same" when the body fetched is the file's bytes
  curl -s "$1" | cmp -s - "$2" && echo same || echo different
}

expect "GET /" "$(same_as "$base/" "$ng/html/index.html")" same
expect "nginx GET /" "$(same_as "$nginx_base/" "$ng/html/index.html")" same
expect "GET /bench.js" "$(same_as "$base/bench.js" "$run/public/bench.js")" same
expect "nginx GET /bench.js" "$(same_as "$nginx_base/bench.js" "$run/public/bench.js")" same
expect "GET /big.bin" "$(same_as "$base/big.bin" "$run/public/big.bin")" same
expect "nginx GET /big.bin" "$(same_as "$nginx_base/big.bin" "$run/public/big.bin")" same
# A first second of load on each, not counted: the first run after a start is slower.
for url in "$base/" "$nginx_base/"; do
  "${pin_load[@]}" wrk -t "$threads" -c "$connections" -d 1s "$url" >/dev/null
done
for _ in $(seq "$rounds"); do
  for path in / /bench.js /big.bin; do
    say "GET $path"
    load server "GET $path" "$base$path"
    load nginx "GET $path" "$nginx_base$path"
  done
done

session=(-H "Cookie: SESSION=$cookie")
expect "GET /userName" "$(curl -s "${session[@]}" "$base/userName")" '{"message":"User 0"}'
copy_database
for _ in $(seq "$rounds"); do
  say "GET /userName"
  load server "GET /userName" "$base/userName" "${session[@]}"
  raw "GET /userName" user
done

for n in 100 1000 10000; do
  seed_payments "$n"
  copy_database
  expect "GET /payments ($n)" "$(curl -s "${session[@]}" "$base/payments" | grep -o '"cost":' | wc -l)" "$n"
  for _ in $(seq "$rounds"); do
    say "GET /payments with $n payments"
    load server "GET /payments[$n]" "$base/payments" "${session[@]}"
    raw "GET /payments[$n]" payments
  done
done

expect "POST /payment/add" "$(curl -s -o /dev/null -w '%{http_code}' "${session[@]}" \
  --data 'name=Bread&cost=1250' "$base/payment/add")" 200
copy_database
for _ in $(seq "$rounds"); do
  say "POST /payment/add"
  BENCH_COOKIE=$cookie load server "POST /payment/add" "$base/payment/add" \
    -s "$root/bench/post_payment.lua"
  raw "POST /payment/add" add
done

# --- report ----------------------------------------------------------------------------------
echo
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
echo "wrk: $threads threads, $connections connections, ${seconds}s per run, $rounds rounds;" \
  "server, nginx and raw_sqlite on one core"
echo "figures: the best round; ratio: the median of the rounds' ratios (each run of the server"
echo "against the run of its limit right after it)"
echo
awk -F'|' '
  $1 == "raw each" {
    if ($3 > each[$2]) each[$2] = $3
    next
  }
  $1 == "server" {
    r = $2
    if (!(r in rps)) order[++n] = r
    mine[r, ++count[r]] = $3
    if ($3 > rps[r]) { rps[r] = $3; p50[r] = $4; p99[r] = $5 }
    bad[r] += $6
    if ($7 > rss[r]) rss[r] = $7
    next
  }
  {
    r = $2
    kind[r] = $1
    limit[r, ++limits[r]] = $3
    if ($3 > best[r]) best[r] = $3
  }
  END {
    printf "%-20s %9s %9s %9s %8s %9s %10s %-11s %6s %-10s %-10s %s\n", "route", "req/s", "p50",
      "p99", "non-2xx", "peak RSS", "limit/s", "limit", "ratio", "(rounds)", "target", "each/s"
    for (i = 1; i <= n; i++) {
      r = order[i]
      m = 0
      for (k = 1; k <= count[r] && k <= limits[r]; k++) if (limit[r, k] > 0) ratios[++m] = mine[r, k] / limit[r, k]
      for (a = 1; a <= m; a++) for (b = a + 1; b <= m; b++) if (ratios[b] < ratios[a]) { t = ratios[a]; ratios[a] = ratios[b]; ratios[b] = t }
      ratio = m == 0 ? 0 : (m % 2 ? ratios[(m + 1) / 2] : (ratios[m / 2] + ratios[m / 2 + 1]) / 2)
      spread = m == 0 ? "" : sprintf("%.2f-%.2f", ratios[1], ratios[m])
      target = kind[r] == "nginx" ? 0.8 : 0.7
      verdict = sprintf("%.1f %s", target, ratio >= target ? "met" : "MISSED")
      printf "%-20s %9.0f %9s %9s %8d %5.1f MiB %10.0f %-11s %6.3f %-10s %-10s %s\n", r, rps[r],
        p50[r], p99[r], bad[r], rss[r] / 1024, best[r], kind[r], ratio, spread, verdict,
        (r in each) ? sprintf("%.0f", each[r]) : "-"
      if (rss[r] > 32768) big = big " " r
    }
    print ""
    print "peak RSS target (32 MiB): " (big ? "MISSED by" big : "met")
    for (i = 1; i <= n; i++) {
      r = order[i]
      if (r !~ /^GET \/payments\[/) continue
      rows = r; gsub(/[^0-9]/, "", rows)
      printf "GET /payments, %5d rows: %7.3f ms per request, %6.3f us per row\n", rows,
        1000 / rps[r], 1e6 / rps[r] / rows
    }
  }
' "$runs"
echo "database-wal after the run: $(stat -c %s "$run/database-wal" 2>/dev/null || echo "none") bytes," \
  "with $(sqlite3 "$run/database" 'SELECT count(*) FROM payment;') payments stored"
if grep -v '^Migrating: ' "$work/server.err" >&2; then say "(the server wrote the lines above to stderr)"; fi

#!/usr/bin/env bash
# Counts lockgate's system calls per ReadCard: `strace -c -f` over a fixed number of requests from
# one client (or C), on the simulated encoder, without the start-up and the stop.
#
#   bench/syscalls.sh [--requests N] [--clients C]
#
# Prints the calls per request by name, then the total. Uses the programs in build/bin
# (LOCKGATE_BIN to point elsewhere); needs strace.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

requests=2000
clients=1
while [ $# -gt 0 ]; do
  case "$1" in
    --requests) requests=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/syscalls.sh: unknown argument '$1' (see --help)" >&2; exit 64 ;;
  esac
done
bin=${LOCKGATE_BIN:-build/bin}
command -v strace > /dev/null || { echo "bench/syscalls.sh: strace is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
export HOTELLOCK_SIM_FILE=$work/EncoderSim.ini
port=$(free_port)
printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\nSn=0123456789ABCDEF0123456789ABCDEF01234567\r\n' \
  "$port" > "$work/Option.ini"
"$bin/lockgate" --headless --dir "$work" > "$work/out" &
pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
# A first request so that the encoder is open and every lazy start-up step is behind us.
"$bin/lockctl" --port "$port" bench --type ReadCard --clients 1 --requests 10 > /dev/null

strace -c -f -p "$pid" -o "$work/strace" &
tracer=$!
sleep 0.5
"$bin/lockctl" --port "$port" bench --type ReadCard --clients "$clients" --requests "$requests" > /dev/null
kill -INT "$tracer"; wait "$tracer" 2>/dev/null || true

awk -v n="$requests" '
  $1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { name = $NF; calls = $4; if (calls + 0 >= n / 2) printf "%-16s %6.2f\n", name, calls / n; total += calls }
  END { printf "%-16s %6.2f\n", "total", total / n }' "$work/strace"

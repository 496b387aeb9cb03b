#!/usr/bin/env bash
# Measures what the web console costs the PMS's requests, and how fast /metrics answers: ReadCard
# at 8 clients on this build with the console off, with the console on and no browser connected,
# and (--before DIR) on another build, in turns of one second; then, with at least 10,000 requests
# counted, the time of /metrics answers over loopback.
#
#   bench/web.sh [--runs N] [--seconds S] [--before DIR]
#
# Uses the programs in build/bin (LOCKGATE_BIN to point elsewhere), curl and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

runs=3
seconds=5
before=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/web.sh: unknown argument '$1' (see --help)" >&2; exit 64 ;;
  esac
done
bin=${LOCKGATE_BIN:-build/bin}

work=$(mktemp -d)
sims=$(mktemp -d /dev/shm/lockgate-web-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "$sims"
}
trap cleanup EXIT


# One lockgate per variant, each in a folder and on an encoder of its own: label, programs, web port.
declare -A port samples
start() { # label bin web_port
  local dir=$work/$1 xml
  xml=$(free_port)
  mkdir -p "$dir"
  printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\nSn=%s\r\n' "$xml" "$(printf '3%.0s' $(seq 40))" \
    > "$dir/Option.ini"
  [ -z "$3" ] || printf '[Web]\r\nPort=%s\r\n' "$3" >> "$dir/Option.ini"
  "$2/lockgate" --create-db --dir "$dir" > /dev/null
  HOTELLOCK_SIM_FILE=$sims/$1.ini "$2/lockgate" --headless --dir "$dir" > "$dir/out" &
  pids+=($!)
  port[$1]=$xml
  wait_for_port "$xml"
  "$bin/lockctl" --port "$xml" bench --type ReadCard --clients 8 --requests 2000 > /dev/null
}

web=$(free_port)
variants=("console off" "console on")
start "console off" "$bin" ""
start "console on" "$bin" "$web"
wait_for_port "$web"
if [ -n "$before" ]; then
  variants=("before" "${variants[@]}")
  start "before" "$before" ""
fi

# The requests the console counted: the sum of every source's and type's count.
requests_counted() {
  curl -sf "http://127.0.0.1:$web/metrics" | awk '/^lockgate_request_seconds_count[{ ]/ { n += $NF } END { print n + 0 }'
}

for run in $(seq "$runs"); do
  for _ in $(seq "$seconds"); do
    for v in "${variants[@]}"; do
      line=$("$bin/lockctl" --port "${port[$v]}" bench --type ReadCard --clients 8 --seconds 1 | tail -n 1)
      samples[$v]="${samples[$v]:-} $(sed -n 's/.*rps=\([0-9]*\).*/\1/p' <<< "$line")"
    done
  done
done

counted=$(requests_counted)
if [ "$counted" -lt 10000 ]; then
  "$bin/lockctl" --port "${port[console on]}" bench --type ReadCard --clients 8 --requests $((10000 - counted)) > /dev/null
  counted=$(requests_counted)
fi
times=()
for _ in $(seq 200); do
  times+=("$(curl -sf -o /dev/null -w '%{time_total}' "http://127.0.0.1:$web/metrics")")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -g)
ms() { awk -v s="$1" 'BEGIN { printf "%.2f ms", s * 1000 }'; }

echo "ReadCard requests/s, 8 clients, median of $((runs * seconds)) one-second turns:"
for v in "${variants[@]}"; do
  # shellcheck disable=SC2086 # the samples are words
  printf '  %-12s %6s   (%s)\n' "$v" "$(median ${samples[$v]})" "${samples[$v]# }"
done
echo "/metrics with $counted requests counted, 200 answers over loopback (curl's time_total, connection included):"
echo "  median $(ms "$(sed -n 100p <<< "$sorted")"), p99 $(ms "$(sed -n 198p <<< "$sorted")"), max $(ms "$(tail -n 1 <<< "$sorted")")"

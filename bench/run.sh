#!/usr/bin/env bash
# Measures lockgate side by side with the reference server (a do-nothing server of the same wire
# protocol) and with the disk's SQLite commit rate, on the simulated encoder, in one run.
#
#   bench/run.sh [--runs N] [--seconds S] [--idle K] [--save]
#
# Every figure is the median of N runs (3). --save also writes the report to bench/RESULTS.md.
# Uses the programs in build/bin (./test.sh or cmake --build build makes them).
# No-op syncs (LD_PRELOAD): cc -shared -fPIC -o build/nosync.so bench/nosync.c
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
seconds=5
idle=10000
save=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    --save) save=1; shift ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$1' (see --help)" >&2; exit 64 ;;
  esac
done

bin=${LOCKGATE_BIN:-build/bin}
for program in lockgate lockctl; do
  [ -x "$bin/$program" ] || { echo "bench/run.sh: $bin/$program is missing: build first" >&2; exit 1; }
done
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "${sim_dir:-}"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

wait_for_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench/run.sh: nothing listens on port $1" >&2
  exit 1
}

lockgate_port=$(free_port)
reference_port=$(free_port)

# lockgate on the simulated encoder, with both record switches on. The encoder stands in for a
# device, not a disk: its state file goes to memory when there is a memory-backed folder.
sim_dir=$work
sim_where="the temporary folder"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  sim_dir=$(mktemp -d /dev/shm/lockgate-bench-XXXXXX)
  sim_where="memory (/dev/shm)"
fi
export HOTELLOCK_SIM_FILE=$sim_dir/EncoderSim.ini
printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\nSn=0123456789ABCDEF0123456789ABCDEF01234567\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n' \
  "$lockgate_port" > "$work/Option.ini"
"$bin/lockgate" --create-db --dir "$work" > /dev/null
"$bin/lockctl" reference-server --port "$reference_port" > /dev/null &
pids+=($!)
wait_for_port "$reference_port"

# A fresh lockgate for every run, so each run measures the memory idle connections take anew.
start_lockgate() {
  "$bin/lockgate" --headless --dir "$work" > "$work/lockgate.out" &
  lockgate_pid=$!
  pids+=("$lockgate_pid")
  wait_for_port "$lockgate_port"
}
stop_lockgate() {
  kill "$lockgate_pid"
  wait "$lockgate_pid" 2>/dev/null || true
}

# One bench run; prints its machine-readable last line.
bench() { # port type clients
  "$bin/lockctl" --port "$1" bench --type "$2" --clients "$3" --seconds "$seconds" | tail -n 1
}
field() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" <<< "$2"; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$lockgate_pid/status"; }
open_fds() { ls "/proc/$lockgate_pid/fd" | wc -l; }

# Opens $idle silent connections to lockgate and waits until it holds them; sets $held.
open_idle() {
  local before
  before=$(open_fds)
  idle_fds=$before
  "$bin/lockctl" --port "$lockgate_port" idle --connections "$idle" --seconds 3600 > "$work/idle.out" &
  idle_pid=$!
  for _ in $(seq 1200); do
    [ "$(open_fds)" -ge $((before + idle)) ] && break
    sleep 0.05
  done
  held=$(( $(open_fds) - before ))
  sleep 1
}
close_idle() {
  kill "$idle_pid"; wait "$idle_pid" 2>/dev/null || true
  for _ in $(seq 200); do [ "$(open_fds)" -le "$idle_fds" ] && break; sleep 0.05; done
}

declare -A samples
add() { samples[$1]="${samples[$1]:-} $2"; }
last() { echo "${samples[$1]##* }"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print 0 }'; }

for run in $(seq "$runs"); do
  echo "run $run of $runs" >&2
  start_lockgate
  "$bin/lockctl" --port "$lockgate_port" bench --type ReadCard --clients 8 --requests 2000 > /dev/null

  # Memory first, on a fresh process: later load leaves freed memory that idle connections reuse.
  before_rss=$(rss_kb)
  open_idle
  after_rss=$(rss_kb)
  add idle_held "$held"
  add idle_bytes "$(( (after_rss - before_rss) * 1024 / (held > 0 ? held : 1) ))"
  close_idle

  # ReadCard without and with the idle connections, one right after the other.
  line=$(bench "$lockgate_port" ReadCard 8)
  add read_rps "$(field rps "$line")"; add read_p99 "$(field p99_us "$line")"; add read_errors "$(field errors "$line")"
  open_idle
  line=$(bench "$lockgate_port" ReadCard 8); add idle_read_rps "$(field rps "$line")"
  close_idle

  line=$(bench "$reference_port" ReadCard 8); add ref_rps "$(field rps "$line")"; add ref_p99 "$(field p99_us "$line")"
  line=$(bench "$lockgate_port" IssueCard 8)
  add issue_rps "$(field rps "$line")"; add issue_p99 "$(field p99_us "$line")"; add issue_errors "$(field errors "$line")"
  line=$("$bin/lockctl" commit-rate --dir "$work" --seconds "$seconds" | tail -n 1)
  add commits "$(field commits_per_s "$line")"
  stop_lockgate

  # Ratios are taken within a run, side by side, then their median: the machine's pace drifts
  # between runs more than between neighbouring measurements.
  add read_ratio "$(ratio "$(last read_rps)" "$(last ref_rps)")"
  add issue_ratio "$(ratio "$(last issue_rps)" "$(last commits)")"
  add idle_ratio "$(ratio "$(last idle_read_rps)" "$(last read_rps)")"
done

m() { median ${samples[$1]}; }
verdict() { awk "BEGIN { exit !($1) }" && echo met || echo MISSED; }

ref_rps=$(m ref_rps); read_rps=$(m read_rps); read_p99=$(m read_p99)
issue_rps=$(m issue_rps); commits=$(m commits)
idle_bytes=$(m idle_bytes); idle_read_rps=$(m idle_read_rps)

report=$(cat <<EOF
# Benchmark results

Machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), Linux $(uname -r); $(date -u '+%Y-%m-%d %H:%M UTC').
Loopback, client on the same machine, 8 clients, ${seconds} s a measurement, median of ${runs} runs,
one request per connection. lockgate on the simulated encoder (its state file in $sim_where) with
UseNativeDoorlockDb and SaveDoorlockRecord on (WAL, synchronous=FULL), its folder on the disk.

| figure | lockgate | limit | ratio | target | |
|---|---|---|---|---|---|
| ReadCard requests/s | $read_rps | $ref_rps (reference server) | $(m read_ratio) | ≥ 0.5× | $(verdict "$(m read_ratio) >= 0.5") |
| ReadCard p99 | $read_p99 µs | $(m ref_p99) µs (reference server) | | < 2000 µs | $(verdict "$read_p99 < 2000") |
| IssueCard requests/s | $issue_rps | $commits (SQLite commits/s, same disk) | $(m issue_ratio) | ≥ 2000 | $(verdict "$issue_rps >= 2000") |
| IssueCard p99 | $(m issue_p99) µs | | | | |
| memory per idle connection | $idle_bytes bytes ($(m idle_held) held) | | | ≤ 2048 bytes | $(verdict "$idle_bytes <= 2048") |
| ReadCard requests/s with the idle connections | $idle_read_rps | $read_rps (without) | $(m idle_ratio) | ≥ 0.9× | $(verdict "$(m idle_ratio) >= 0.9") |

Ratios are medians of the ratios within each run. Errors (medians): ReadCard $(m read_errors), IssueCard $(m issue_errors).
Samples: reference ${samples[ref_rps]}; ReadCard ${samples[read_rps]}; IssueCard ${samples[issue_rps]};
commits/s ${samples[commits]}; idle bytes/connection ${samples[idle_bytes]}; ReadCard with idle ${samples[idle_read_rps]}.
EOF
)
echo "$report"
if [ "$save" = 1 ]; then
  # The written analysis below the figures stays.
  analysis=$(sed -n '/^## What limits/,$p' bench/RESULTS.md 2>/dev/null || true)
  { echo "$report"; [ -z "$analysis" ] || printf '\n%s\n' "$analysis"; } > bench/RESULTS.md
fi

#!/usr/bin/env bash
# Measures lockgate side by side with its limits, on the simulated encoder, in one run: the
# reference server doing the file work a ReadCard must do (and doing none), the same lockgate
# build with the disk's sync made a no-op (bench/nosync.c, preloaded), and the disk's SQLite
# commit rate.
#
#   bench/run.sh [--runs N] [--seconds S] [--idle K] [--before DIR] [--save]
#
# Every figure is the median of N runs (3); within a run, a figure and its limit take turns of one
# second, S turns each (5). --before DIR measures the lockgate in DIR as well, run by run before
# this one, and reports both. --save also writes the report to bench/RESULTS.md.
# Uses the programs in build/bin (LOCKGATE_BIN to point elsewhere; ./test.sh or cmake --build
# build makes them) and cc.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib.sh

runs=3
seconds=5
idle=10000
save=0
before=""
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    --save) save=1; shift ;;
    --before) before=$2; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$1' (see --help)" >&2; exit 64 ;;
  esac
done

bin=${LOCKGATE_BIN:-build/bin}
for program in "$bin/lockgate" "$bin/lockctl" ${before:+"$before/lockgate"}; do
  [ -x "$program" ] || { echo "bench/run.sh: $program is missing: build first" >&2; exit 1; }
done
# The builds measured, each as label:folder; the load generator and references are this build's.
builds=("after:$bin")
[ -z "$before" ] || builds=("before:$before" "after:$bin")
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "${sim_dir:-}"
}
trap cleanup EXIT



lockgate_port=$(free_port)
reference_port=$(free_port)
work_port=$(free_port)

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
# For measurement only: the same build with fsync and fdatasync doing nothing.
cc -shared -fPIC -O2 -o "$work/nosync.so" bench/nosync.c
"$bin/lockctl" reference-server --port "$reference_port" > /dev/null &
pids+=($!)
wait_for_port "$reference_port"

# A fresh lockgate for every run, so each run measures the memory idle connections take anew; and
# beside it the same build with the disk's sync made a no-op, in a folder and on an encoder of its
# own, so that IssueCard can be measured against it slice by slice.
nosync_port=$(free_port)
mkdir -p "$work/nosync"
sed "s/^DoorlockPortNo=.*/DoorlockPortNo=$nosync_port\r/" "$work/Option.ini" > "$work/nosync/Option.ini"
"$bin/lockgate" --create-db --dir "$work/nosync" > /dev/null
# The FIAS key link on the measured lockgate only.
fias_port=$(free_port)
printf '[Fias]\r\nMode=server\r\nPort=%s\r\n' "$fias_port" >> "$work/Option.ini"
# Each start on a port of its own: the connections a stopped one left waiting out their close
# (TIME_WAIT) would slow the next one's first connections.
start_lockgate() {
  lockgate_port=$(free_port)
  sed -i "s/^DoorlockPortNo=.*/DoorlockPortNo=$lockgate_port\r/" "$work/Option.ini"
  "$lockgate_bin/lockgate" --headless --dir "$work" > "$work/lockgate.out" &
  lockgate_pid=$!
  HOTELLOCK_SIM_FILE=$sim_dir/NoSyncSim.ini LD_PRELOAD=$work/nosync.so \
    "$lockgate_bin/lockgate" --headless --dir "$work/nosync" > "$work/nosync.out" &
  nosync_pid=$!
  pids+=("$lockgate_pid" "$nosync_pid")
  wait_for_port "$lockgate_port"
  wait_for_port "$nosync_port"
  "$bin/lockctl" --port "$lockgate_port" bench --type ReadCard --clients 8 --requests 2000 > /dev/null
}
stop_lockgate() {
  kill "$lockgate_pid" "$nosync_pid"
  wait "$lockgate_pid" "$nosync_pid" 2>/dev/null || true
}

# One bench run; prints its machine-readable last line. On the FIAS port: KZ over one link.
bench() { # port type clients seconds
  if [ "$1" = "$fias_port" ]; then
    "$bin/lockctl" bench --link fias --port "$1" --seconds "$4" 2> /dev/null | tail -n 1
  else
    "$bin/lockctl" --port "$1" bench --type "$2" --clients "$3" --seconds "$4" | tail -n 1
  fi
}
field() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" <<< "$2"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$lockgate_pid/status"; }
open_fds() { ls "/proc/$lockgate_pid/fd" | wc -l; }

# Opens $idle silent connections to lockgate and waits until it holds them; sets $held.
open_idle() {
  local before
  before=$(open_fds)
  "$bin/lockctl" --port "$lockgate_port" idle --connections "$idle" --seconds 3600 > "$work/idle.out" &
  idle_pid=$!
  for _ in $(seq 1200); do
    [ "$(open_fds)" -ge $((before + idle)) ] && break
    sleep 0.05
  done
  held=$(( $(open_fds) - before ))
  sleep 1
}
# The server stops first, so that the closed connections' waits (TIME_WAIT) stay on its side: on
# the clients' side they would slow every later connect to its port. Then a fresh one starts.
close_idle_and_restart() {
  stop_lockgate
  kill "$idle_pid"; wait "$idle_pid" 2>/dev/null || true
  start_lockgate
}

declare -A samples
# Keys carry the build's label ($build) in front.
add() { samples[$build.$1]="${samples[$build.$1]:-} $2"; }
last() { echo "${samples[$build.$1]##* }"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print 0 }'; }
measure() { # key port type clients: adds key_rps, key_p99, key_max, key_errors
  local line
  line=$(bench "$2" "$3" "$4" "$seconds")
  add "$1_rps" "$(field rps "$line")"; add "$1_p99" "$(field p99_us "$line")"
  add "$1_max" "$(field max_us "$line")"; add "$1_errors" "$(field errors "$line")"
}
# Measures two servers in turns of one second each, $seconds turns each: the machine's pace drifts
# from second to second, and both see the same drift. Requests/s over all turns, the median p99 of
# the turns, the longest wait of all and the errors of all.
measure_beside() { # key port limit_key limit_port type clients
  local turn key port line
  declare -A rps p99 max errors
  for turn in $(seq "$seconds"); do
    for key in "$1" "$3"; do
      port=$2; [ "$key" = "$3" ] && port=$4
      line=$(bench "$port" "$5" "$6" 1)
      rps[$key]="${rps[$key]:-} $(field rps "$line")"; p99[$key]="${p99[$key]:-} $(field p99_us "$line")"
      max[$key]="${max[$key]:-} $(field max_us "$line")"; errors[$key]="${errors[$key]:-} $(field errors "$line")"
    done
  done
  for key in "$1" "$3"; do
    add "${key}_rps" "$(printf '%s\n' ${rps[$key]} | awk '{ s += $1 } END { printf "%d", s / NR }')"
    add "${key}_p99" "$(median ${p99[$key]})"
    add "${key}_max" "$(printf '%s\n' ${max[$key]} | sort -g | tail -n 1)"
    add "${key}_errors" "$(printf '%s\n' ${errors[$key]} | awk '{ s += $1 } END { print s + 0 }')"
  done
}

for run in $(seq "$runs"); do
 for entry in "${builds[@]}"; do
  build=${entry%%:*}
  lockgate_bin=${entry#*:}
  echo "run $run of $runs: $build ($lockgate_bin)" >&2
  start_lockgate
  if [ "$run" = 1 ] && [ "$entry" = "${builds[0]}" ]; then
    # The file work of a ReadCard, on the encoder's state file that lockgate has now written.
    mkdir -p "$work/reference-log"
    "$bin/lockctl" reference-server --port "$work_port" --log-dir "$work/reference-log" \
      --state-file "$HOTELLOCK_SIM_FILE" > /dev/null &
    pids+=($!)
    wait_for_port "$work_port"
  fi

  # Memory first, on a fresh process: later load leaves freed memory that idle connections reuse.
  before_rss=$(rss_kb)
  open_idle
  after_rss=$(rss_kb)
  add idle_held "$held"
  add idle_bytes "$(( (after_rss - before_rss) * 1024 / (held > 0 ? held : 1) ))"
  measure idle_read8 "$lockgate_port" ReadCard 8
  close_idle_and_restart

  # Each figure beside its limit, in turns.
  measure_beside read8 "$lockgate_port" work8 "$work_port" ReadCard 8
  measure ref8 "$reference_port" ReadCard 8
  measure_beside read1 "$lockgate_port" work1 "$work_port" ReadCard 1
  measure_beside read64 "$lockgate_port" work64 "$work_port" ReadCard 64
  measure_beside issue8 "$lockgate_port" nosync8 "$nosync_port" IssueCard 8
  measure_beside issue1 "$lockgate_port" nosync1 "$nosync_port" IssueCard 1
  measure_beside link "$fias_port" xmlread1 "$lockgate_port" ReadCard 1
  stop_lockgate
  line=$("$bin/lockctl" commit-rate --dir "$work" --seconds "$seconds" | tail -n 1)
  add commits "$(field commits_per_s "$line")"

  add read8_ratio "$(ratio "$(last read8_rps)" "$(last work8_rps)")"
  add read1_ratio "$(ratio "$(last read1_rps)" "$(last work1_rps)")"
  add ref8_ratio "$(ratio "$(last read8_rps)" "$(last ref8_rps)")"
  add issue8_ratio "$(ratio "$(last issue8_rps)" "$(last nosync8_rps)")"
  add issue1_ratio "$(ratio "$(last issue1_rps)" "$(last nosync1_rps)")"
  add idle_ratio "$(ratio "$(last idle_read8_rps)" "$(last read8_rps)")"
  add link_ratio "$(ratio "$(last link_rps)" "$(last xmlread1_rps)")"
 done
done

m() { median ${samples[$build.$1]}; }
verdict() { awk "BEGIN { exit !($1) }" && echo met || echo MISSED; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }

all() { echo "${samples[$build.$1]}"; }
# The figures of the build $build.
table() {
  cat <<EOF
| figure | lockgate | limit | ratio | target | |
|---|---|---|---|---|---|
| ReadCard requests/s, 8 clients | $(m read8_rps) | $(m work8_rps) (file-work reference) | $(m read8_ratio) | ≥ 0.9× | $(verdict "$(m read8_ratio) >= 0.9") |
| ReadCard requests/s, 1 client | $(m read1_rps) | $(m work1_rps) (file-work reference) | $(m read1_ratio) | ≥ 0.9× | $(verdict "$(m read1_ratio) >= 0.9") |
| ReadCard p99, 8 clients | $(m read8_p99) µs | $(m work8_p99) µs (file-work reference) | | < 2000 µs | $(verdict "$(m read8_p99) < 2000") |
| ReadCard p99, 1 client | $(m read1_p99) µs | $(m work1_p99) µs (file-work reference) | | < 2000 µs | $(verdict "$(m read1_p99) < 2000") |
| ReadCard requests/s, 8 clients | $(m read8_rps) | $(m ref8_rps) (reference doing no work) | $(m ref8_ratio) | | |
| ReadCard longest wait, 64 clients | $(ms "$(m read64_max)") | $(ms "$(m work64_max)") (file-work reference) | | | |
| IssueCard requests/s, 8 clients | $(m issue8_rps) | $(m nosync8_rps) (no sync) | $(m issue8_ratio) | ≥ 0.8× | $(verdict "$(m issue8_ratio) >= 0.8") |
| IssueCard requests/s, 1 client | $(m issue1_rps) | $(m nosync1_rps) (no sync) | $(m issue1_ratio) | | |
| IssueCard p99, 8 clients | $(m issue8_p99) µs | $(m nosync8_p99) µs (no sync) | | | |
| memory per idle connection | $(m idle_bytes) bytes ($(m idle_held) held) | | | ≤ 2048 bytes | $(verdict "$(m idle_bytes) <= 2048") |
| ReadCard requests/s with the idle connections | $(m idle_read8_rps) | $(m read8_rps) (without) | $(m idle_ratio) | ≥ 0.9× | $(verdict "$(m idle_ratio) >= 0.9") |
| KZ round trips/s over one FIAS link | $(m link_rps) | $(m xmlread1_rps) (ReadCard over XML, 1 client) | $(m link_ratio) | ≥ 0.9× | $(verdict "$(m link_ratio) >= 0.9") |
| KZ p99 over one FIAS link | $(m link_p99) µs | $(m xmlread1_p99) µs (ReadCard over XML, 1 client) | | | |

Ratios are medians of the ratios within each run. Errors (medians): ReadCard $(m read8_errors),
IssueCard $(m issue8_errors). The disk takes $(m commits) durable SQLite commits/s (\`lockctl commit-rate\`).
Samples: ReadCard 8 $(all read8_rps); file-work reference 8 $(all work8_rps);
ReadCard 1 $(all read1_rps); file-work reference 1 $(all work1_rps);
IssueCard 8 $(all issue8_rps); no sync 8 $(all nosync8_rps);
IssueCard 1 $(all issue1_rps); no sync 1 $(all nosync1_rps); idle bytes/connection $(all idle_bytes);
KZ over the link $(all link_rps); ReadCard over XML 1 $(all xmlread1_rps).
EOF
}

report=$(
  cat <<EOF
# Benchmark results

Machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo), Linux $(uname -r); $(date -u '+%Y-%m-%d %H:%M UTC').
Loopback, client on the same machine, ${seconds} s a measurement, median of ${runs} runs, one request per
connection. A figure and its limit are measured in turns of 1 s, so that both see the same drift. lockgate on the simulated encoder (its state file in $sim_where) with
UseNativeDoorlockDb and SaveDoorlockRecord on (SQLite in WAL mode), its folder on the disk.
"File-work reference": \`lockctl reference-server --log-dir --state-file\`, which does per request,
one at a time, the five log entries and the state-file read a ReadCard must do, and nothing else.
"No sync": the same lockgate with fsync and fdatasync made no-ops (bench/nosync.c, preloaded).
The FIAS link: \`lockctl bench --link fias\`, one KZ after another over one link (\`[Fias] Mode=server\`),
each after the answer to the one before, beside one XML client sending ReadCard after ReadCard.
EOF
  for entry in "${builds[@]}"; do
    build=${entry%%:*}
    [ ${#builds[@]} = 1 ] || printf '\n## %s: %s\n' "$build" "${entry#*:}"
    echo
    table
  done
)
echo "$report"
if [ "$save" = 1 ]; then
  # The written analysis below the figures stays.
  analysis=$(sed -n '/^## What limits/,$p' bench/RESULTS.md 2>/dev/null || true)
  { echo "$report"; [ -z "$analysis" ] || printf '\n%s\n' "$analysis"; } > bench/RESULTS.md
fi

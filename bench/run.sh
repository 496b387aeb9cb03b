#!/usr/bin/env bash
# Measures lockgate side by side with its limits, on the simulated encoder, in one run: the
# reference server doing the file work a ReadCard must do (and doing none), the same lockgate
# build with the disk's sync made a no-op (bench/nosync.c, preloaded), and the disk's SQLite
# commit rate.
#
#   bench/run.sh [--runs N] [--seconds S] [--idle K] [--before DIR] [--save]
#
# Every figure is the median of N runs (3); within a run, a figure and its limit take turns of one
# second, S turns each (5). --before DIR measures the lockgate in DIR as well, in the same turns as
# this one, each build in a folder, on ports and on an encoder of its own, and reports both and
# how this build compares. --save also writes the report to bench/RESULTS.md.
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
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$1' (see --help)" >&2; exit 64 ;;
  esac
done

bin=${LOCKGATE_BIN:-build/bin}
for program in "$bin/lockgate" "$bin/lockctl" ${before:+"$before/lockgate"}; do
  [ -x "$program" ] || { echo "bench/run.sh: $program is missing: build first" >&2; exit 1; }
done
# The builds measured, by label; the load generator and the references are this build's.
declare -A programs=([after]=$bin)
labels=(after)
if [ -n "$before" ]; then
  programs[before]=$before
  labels=(before after)
fi
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work" "${sim_dir:-}"
}
trap cleanup EXIT

reference_port=$(free_port)
work_port=$(free_port)

# The encoder stands in for a device, not a disk: its state files go to memory when there is a
# memory-backed folder.
sim_dir=$work
sim_where="the temporary folder"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  sim_dir=$(mktemp -d /dev/shm/lockgate-bench-XXXXXX)
  sim_where="memory (/dev/shm)"
fi
# For measurement only: the same build with fsync and fdatasync doing nothing.
cc -shared -fPIC -O2 -o "$work/nosync.so" bench/nosync.c
"$bin/lockctl" reference-server --port "$reference_port" > /dev/null &
pids+=($!)
wait_for_port "$reference_port"

# Each build's lockgate in a folder of its own, with both record switches on and the FIAS key link
# on a port of its own, and beside it the same build with the disk's sync made a no-op, in a
# folder and on an encoder of its own too: no log, database, encoder or port of one is the other's.
declare -A xml_port fias_port roomkeys_port nosync_port lockgate_pid nosync_pid
# The room-key API over HTTPS on loopback, on a certificate made here, signed in as the PMS with
# Basic; only a build that has the API (lockgate --hash-secret) is measured on it.
roomkeys_secret=bench-secret
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/roomkeys-key.pem" -out "$work/roomkeys.pem" 2> /dev/null
roomkeys_labels=()
options() { # folder xml_port
  printf '[SysOption]\r\nDoorlockPortNo=%s\r\n[DoorlockOption]\r\nSn=0123456789ABCDEF0123456789ABCDEF01234567\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n' \
    "$2" > "$1/Option.ini"
}
for label in "${labels[@]}"; do
  mkdir -p "$work/$label/nosync"
  fias_port[$label]=$(free_port)
  nosync_port[$label]=$(free_port)
  options "$work/$label" "$(free_port)"
  printf '[Fias]\r\nMode=server\r\nPort=%s\r\n' "${fias_port[$label]}" >> "$work/$label/Option.ini"
  if hash=$("${programs[$label]}/lockgate" --hash-secret <<< "$roomkeys_secret" 2> /dev/null); then
    roomkeys_port[$label]=$(free_port)
    roomkeys_labels+=("$label")
    printf '[RoomKeys]\r\nPort=%s\r\nCertFile=%s\r\nKeyFile=%s\r\nHotelId=BENCH\r\nUser=bench\r\nSecret=%s\r\n' \
      "${roomkeys_port[$label]}" "$work/roomkeys.pem" "$work/roomkeys-key.pem" "$hash" >> "$work/$label/Option.ini"
  fi
  options "$work/$label/nosync" "${nosync_port[$label]}"
  for dir in "$work/$label" "$work/$label/nosync"; do
    "${programs[$label]}/lockgate" --create-db --dir "$dir" > /dev/null
  done
done

# A fresh lockgate for every run, so each run measures the memory idle connections take anew. Each
# start on a port of its own: the connections a stopped one left waiting out their close
# (TIME_WAIT) would slow the next one's first connections.
start_lockgate() { # label
  local dir=$work/$1
  xml_port[$1]=$(free_port)
  sed -i "s/^DoorlockPortNo=.*/DoorlockPortNo=${xml_port[$1]}\r/" "$dir/Option.ini"
  HOTELLOCK_SIM_FILE=$sim_dir/$1.ini "${programs[$1]}/lockgate" --headless --dir "$dir" > "$dir/lockgate.out" &
  lockgate_pid[$1]=$!
  HOTELLOCK_SIM_FILE=$sim_dir/$1-nosync.ini LD_PRELOAD=$work/nosync.so \
    "${programs[$1]}/lockgate" --headless --dir "$dir/nosync" > "$dir/nosync.out" &
  nosync_pid[$1]=$!
  pids+=("${lockgate_pid[$1]}" "${nosync_pid[$1]}")
  wait_for_port "${xml_port[$1]}"
  wait_for_port "${nosync_port[$1]}"
  "$bin/lockctl" --port "${xml_port[$1]}" bench --type ReadCard --clients 8 --requests 2000 > /dev/null
}
stop_lockgate() { # label
  local pid
  for pid in "${lockgate_pid[$1]}" "${nosync_pid[$1]}"; do
    kill "$pid" 2>/dev/null || { echo "bench/run.sh: lockgate $pid ($1) ended before its run did" >&2; exit 1; }
  done
  wait "${lockgate_pid[$1]}" "${nosync_pid[$1]}" 2>/dev/null || true
}

# One measurement of the server on `port`; prints lockctl's machine-readable last line. Type KZ:
# KZ round trips over one FIAS link; type Read: Read requests over one keep-alive HTTPS connection
# to the room-key API. A measurement with failed requests counts them; one that
# measured nothing ends the run, saying why.
bench() { # port type clients seconds
  local out
  if [ "$2" = KZ ]; then
    out=$("$bin/lockctl" bench --link fias --port "$1" --seconds "$4" 2> "$work/bench.err") || true
  elif [ "$2" = Read ]; then
    out=$(LOCKCTL_SECRET=$roomkeys_secret "$bin/lockctl" bench --link roomkeys --https --port "$1" \
      --cacert "$work/roomkeys.pem" --hotel BENCH --app-key bench --user bench --seconds "$4" 2> "$work/bench.err") || true
  else
    out=$("$bin/lockctl" --port "$1" bench --type "$2" --clients "$3" --seconds "$4" 2> "$work/bench.err") || true
  fi
  out=$(tail -n 1 <<< "$out")
  [[ $out == *rps=* ]] || { echo "bench/run.sh: no $2 measured on port $1: $(tail -n 3 "$work/bench.err")" >&2; return 1; }
  echo "$out"
}
field() { sed -n "s/.*\b$1=\([0-9]*\).*/\1/p" <<< "$2"; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/${lockgate_pid[$1]}/status"; }
open_fds() { ls "/proc/${lockgate_pid[$1]}/fd" | wc -l; }

# Opens $idle silent connections to the lockgate of `label` and waits until it holds them; sets
# $held.
open_idle() { # label
  local already
  already=$(open_fds "$1")
  "$bin/lockctl" --port "${xml_port[$1]}" idle --connections "$idle" --seconds 3600 > "$work/idle.out" &
  idle_pid=$!
  for _ in $(seq 1200); do
    [ "$(open_fds "$1")" -ge $((already + idle)) ] && break
    sleep 0.05
  done
  held=$(( $(open_fds "$1") - already ))
  sleep 1
}
# The server stops first, so that the closed connections' waits (TIME_WAIT) stay on its side: on
# the clients' side they would slow every later connect to its port. Then a fresh one starts.
close_idle_and_restart() { # label
  stop_lockgate "$1"
  kill "$idle_pid"; wait "$idle_pid" 2>/dev/null || true
  start_lockgate "$1"
}

declare -A samples
# Keys carry the build's label in front.
add() { samples[$1.$2]="${samples[$1.$2]:-} $3"; }
last() { echo "${samples[$1.$2]##* }"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print 0 }'; }
# How many microseconds longer a request takes at `a` requests/s than at `b` requests/s.
per_request_over() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%d", 1e6 / a - 1e6 / b; else print 0 }'; }
# One measurement of $seconds for every build: adds key_rps, key_p99, key_max, key_errors.
measure() { # key port type clients label...
  local key=$1 port=$2 type=$3 clients=$4 line label
  shift 4
  line=$(bench "$port" "$type" "$clients" "$seconds")
  for label in "$@"; do
    add "$label" "${key}_rps" "$(field rps "$line")"; add "$label" "${key}_p99" "$(field p99_us "$line")"
    add "$label" "${key}_max" "$(field max_us "$line")"; add "$label" "${key}_errors" "$(field errors "$line")"
  done
}
# Measures servers in turns of one second each, $seconds turns each: the machine's pace drifts
# from second to second, and all see the same drift. Each server is LABEL.KEY=TYPE@PORT; LABEL
# "all" is a limit every build is measured against. Requests/s over all turns, the median p99 of
# the turns, the longest wait of all and the errors of all.
measure_turns() { # clients server...
  local clients=$1 turn server name target line label
  shift
  declare -A rps p99 max errors
  for turn in $(seq "$seconds"); do
    for server in "$@"; do
      name=${server%%=*}
      target=${server#*=}
      line=$(bench "${target#*@}" "${target%%@*}" "$clients" 1)
      rps[$name]="${rps[$name]:-} $(field rps "$line")"; p99[$name]="${p99[$name]:-} $(field p99_us "$line")"
      max[$name]="${max[$name]:-} $(field max_us "$line")"; errors[$name]="${errors[$name]:-} $(field errors "$line")"
    done
  done
  for server in "$@"; do
    name=${server%%=*}
    for label in "${labels[@]}"; do
      [ "${name%%.*}" = all ] || [ "${name%%.*}" = "$label" ] || continue
      add "$label" "${name#*.}_rps" "$(printf '%s\n' ${rps[$name]} | awk '{ s += $1 } END { printf "%d", s / NR }')"
      add "$label" "${name#*.}_p99" "$(median ${p99[$name]})"
      add "$label" "${name#*.}_max" "$(printf '%s\n' ${max[$name]} | sort -g | tail -n 1)"
      add "$label" "${name#*.}_errors" "$(printf '%s\n' ${errors[$name]} | awk '{ s += $1 } END { print s + 0 }')"
    done
  done
}
# Every build's lockgate as a server of measure_turns: KEY, TYPE and which of its ports.
each() { # key type xml|fias|nosync
  local label
  for label in "${labels[@]}"; do
    case $3 in
      xml) echo "$label.$1=$2@${xml_port[$label]}" ;;
      fias) echo "$label.$1=$2@${fias_port[$label]}" ;;
      nosync) echo "$label.$1=$2@${nosync_port[$label]}" ;;
      roomkeys) [ -z "${roomkeys_port[$label]:-}" ] || echo "$label.$1=$2@${roomkeys_port[$label]}" ;;
    esac
  done
}

for run in $(seq "$runs"); do
  echo "run $run of $runs: ${labels[*]}" >&2
  for label in "${labels[@]}"; do
    start_lockgate "$label"
  done
  if [ "$run" = 1 ]; then
    # The file work of a ReadCard, on an encoder's state file that a lockgate has now written.
    mkdir -p "$work/reference-log"
    "$bin/lockctl" reference-server --port "$work_port" --log-dir "$work/reference-log" \
      --state-file "$sim_dir/after.ini" > /dev/null &
    pids+=($!)
    wait_for_port "$work_port"
  fi

  # Memory first, on fresh processes: later load leaves freed memory that idle connections reuse.
  for label in "${labels[@]}"; do
    rss_before=$(rss_kb "$label")
    open_idle "$label"
    rss_after=$(rss_kb "$label")
    add "$label" idle_held "$held"
    add "$label" idle_bytes "$(( (rss_after - rss_before) * 1024 / (held > 0 ? held : 1) ))"
    measure idle_read8 "${xml_port[$label]}" ReadCard 8 "$label"
    close_idle_and_restart "$label"
  done

  # Each figure beside its limit, and each build beside the other, in turns.
  # shellcheck disable=SC2046 # each server is a word
  measure_turns 8 $(each read8 ReadCard xml) "all.work8=ReadCard@$work_port"
  measure ref8 "$reference_port" ReadCard 8 "${labels[@]}"
  # shellcheck disable=SC2046
  measure_turns 1 $(each read1 ReadCard xml) "all.work1=ReadCard@$work_port"
  # shellcheck disable=SC2046
  measure_turns 64 $(each read64 ReadCard xml) "all.work64=ReadCard@$work_port"
  # shellcheck disable=SC2046
  measure_turns 8 $(each issue8 IssueCard xml) $(each nosync8 IssueCard nosync)
  # shellcheck disable=SC2046
  measure_turns 1 $(each issue1 IssueCard xml) $(each nosync1 IssueCard nosync)
  # shellcheck disable=SC2046
  measure_turns 1 $(each link KZ fias) $(each roomkeys Read roomkeys) $(each xmlread1 ReadCard xml)
  for label in "${labels[@]}"; do
    stop_lockgate "$label"
  done
  mkdir -p "$work/commit-rate"
  line=$("$bin/lockctl" commit-rate --dir "$work/commit-rate" --seconds "$seconds" | tail -n 1)
  for label in "${labels[@]}"; do
    add "$label" commits "$(field commits_per_s "$line")"
  done

  for label in "${labels[@]}"; do
    add "$label" read8_ratio "$(ratio "$(last "$label" read8_rps)" "$(last "$label" work8_rps)")"
    add "$label" read1_ratio "$(ratio "$(last "$label" read1_rps)" "$(last "$label" work1_rps)")"
    add "$label" ref8_ratio "$(ratio "$(last "$label" read8_rps)" "$(last "$label" ref8_rps)")"
    add "$label" issue8_ratio "$(ratio "$(last "$label" issue8_rps)" "$(last "$label" nosync8_rps)")"
    add "$label" issue1_ratio "$(ratio "$(last "$label" issue1_rps)" "$(last "$label" nosync1_rps)")"
    add "$label" idle_ratio "$(ratio "$(last "$label" idle_read8_rps)" "$(last "$label" read8_rps)")"
    add "$label" link_ratio "$(ratio "$(last "$label" link_rps)" "$(last "$label" xmlread1_rps)")"
  done
  for label in "${roomkeys_labels[@]}"; do
    add "$label" roomkeys_ratio "$(ratio "$(last "$label" roomkeys_rps)" "$(last "$label" xmlread1_rps)")"
    add "$label" roomkeys_cost_us "$(per_request_over "$(last "$label" roomkeys_rps)" "$(last "$label" xmlread1_rps)")"
  done
  if [ -n "$before" ]; then
    for key in read8_rps read1_rps read64_rps issue8_rps issue1_rps link_rps idle_bytes; do
      add after "$key.against" "$(ratio "$(last after "$key")" "$(last before "$key")")"
    done
  fi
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
EOF
  if [ -n "${roomkeys_port[$build]:-}" ]; then
    cat <<EOF
| Read requests/s over one HTTPS connection (room-key API) | $(m roomkeys_rps) | $(m xmlread1_rps) (ReadCard over XML, 1 client) | $(m roomkeys_ratio) | | |
| Read p99 over the room-key API | $(m roomkeys_p99) µs | $(m xmlread1_p99) µs (ReadCard over XML, 1 client) | | | |
| the room-key API's own cost per request | $(ms "$(m roomkeys_cost_us)") more than a ReadCard over XML | | | ≤ 3 ms | $(verdict "$(m roomkeys_cost_us) <= 3000") |
EOF
  fi
  cat <<EOF

Ratios are medians of the ratios within each run. Errors (medians): ReadCard $(m read8_errors),
IssueCard $(m issue8_errors). The disk takes $(m commits) durable SQLite commits/s (\`lockctl commit-rate\`).
Samples: ReadCard 8 $(all read8_rps); file-work reference 8 $(all work8_rps);
ReadCard 1 $(all read1_rps); file-work reference 1 $(all work1_rps);
IssueCard 8 $(all issue8_rps); no sync 8 $(all nosync8_rps);
IssueCard 1 $(all issue1_rps); no sync 1 $(all nosync1_rps); idle bytes/connection $(all idle_bytes);
KZ over the link $(all link_rps); ReadCard over XML 1 $(all xmlread1_rps)${roomkeys_port[$build]:+; Read over the
room-key API $(all roomkeys_rps)}.
EOF
}
# This build against the one before, measured in the same turns.
against() {
  local key what
  echo "| figure | before | this build | ratio |"
  echo "|---|---|---|---|"
  for key in read8_rps:"ReadCard requests/s, 8 clients" read1_rps:"ReadCard requests/s, 1 client" \
    read64_rps:"ReadCard requests/s, 64 clients" issue8_rps:"IssueCard requests/s, 8 clients" \
    issue1_rps:"IssueCard requests/s, 1 client" link_rps:"KZ round trips/s over one FIAS link" \
    idle_bytes:"memory per idle connection, bytes"; do
    what=${key#*:}
    key=${key%%:*}
    echo "| $what | $(build=before m "$key") | $(build=after m "$key") | $(build=after m "$key.against") |"
  done
  echo
  echo "Ratios are medians of this build's figure over the build before's within each run."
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
The room-key API: \`lockctl bench --link roomkeys\`, one Read after another over one keep-alive HTTPS
connection (Basic sign-in), in the same turns; its own cost is the time per request beyond that ReadCard's.
EOF
  if [ -n "$before" ]; then
    cat <<EOF
Two builds: this one and the one before ($before), both running at once, each in a folder, on
ports and on an encoder of its own, and measured in the same turns.

## This build against the one before

EOF
    against
  fi
  for label in "${labels[@]}"; do
    build=$label
    [ ${#labels[@]} = 1 ] || printf '\n## %s: %s\n' "$build" "${programs[$build]}"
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

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for SECONDS on a copy of its
# seed corpus. One summary line per target; exits non-zero when a target crashes, naming the
# input that did it.
#
#   fuzz/run.sh SECONDS [TARGET...]     e.g. fuzz/run.sh 30, fuzz/run.sh 600 ini_values
set -euo pipefail

usage() {
  echo "usage: fuzz/run.sh SECONDS [TARGET...]  (targets: request_framing doorlock_handler ini_values encoder_state fias_record room_key_request)" >&2
  exit 2
}
[[ $# -ge 1 && $1 =~ ^[0-9]+$ && $1 -gt 0 ]] || usage
seconds=$1
shift

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
all_targets=(request_framing doorlock_handler ini_values encoder_state fias_record room_key_request)
targets=("$@")
[[ $# -gt 0 ]] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || usage
done

# Longest input per target: past the 16384-byte request limit for framing, a few pages elsewhere.
max_len() {
  case $1 in
    request_framing) echo 17000 ;;
    fias_record) echo 17000 ;;
    *) echo 4096 ;;
  esac
}

"$root/scripts/install-deps.sh"

log=$build/fuzz-build.log
mkdir -p "$build"
if ! { nice cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
         -DLOCKGATE_FUZZ=ON -DLOCKGATE_BUILD_TESTS=OFF && nice ninja -C "$build" fuzzers; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "fuzz: build failed (whole log: $log)" >&2
  exit 1
fi

# The targets keep their files (database, state file, options) in a temporary folder, rewritten
# at every input: memory-backed when there is one, so no input waits on a disk.
if [[ -z ${TMPDIR:-} && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/lockgate-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
# What a crashed target leaves behind goes with the rest.
export TMPDIR=$work
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

failed=0
for t in "${targets[@]}"; do
  corpus=$work/$t
  cp -r "$root/fuzz/corpus/$t" "$corpus"
  dict=()
  [[ -f $root/fuzz/dict/$t.dict ]] && dict=(-dict="$root/fuzz/dict/$t.dict")
  out=$work/$t.log
  status=0
  nice "$build/fuzz/fuzz_$t" "$corpus" "${dict[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" >"$out" 2>&1 || status=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out" | tail -n 1)
  last=$(grep -aE '^#[0-9]+.*cov: ' "$out" | tail -n 1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  rate=$(sed -n 's/.*exec\/s: \([0-9]*\).*/\1/p' <<<"$last")
  crash=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$out" | head -n 1)
  files=$(find "$corpus" -type f | wc -l)
  printf '%-17s %9s runs %7s exec/s  cov: %-5s ft: %-6s corpus: %4s files  crashes: %s\n' \
    "$t" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$files" "$([[ $status -eq 0 ]] && echo 0 || echo 1)"
  if [[ $status -ne 0 ]]; then
    failed=1
    # The sanitizer's or the invariant's report, without libFuzzer's progress lines.
    grep -avE '^#[0-9]+|^INFO:|^stat::|^Dictionary:' "$out" | head -n 60 >&2
    cp "$out" "$artifacts/$t.log"
    echo "fuzz: $t failed (exit $status); input: ${crash:-none written}; full log: $artifacts/$t.log" >&2
  fi
done
exit $failed

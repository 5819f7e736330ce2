#!/usr/bin/env bash
# A long fuzzing run of one target: tools/fuzz-long.sh TARGET [SECONDS]
# (default 600). TARGET is a name under tests/fuzz/corpus/. The committed seed
# corpus is only read: new corpus entries go to build/fuzz/long/TARGET/corpus,
# which later runs start from too, and crashing inputs to
# build/fuzz/long/TARGET/artifacts. With FUZZ_KEEP_GOING=1 the run goes on
# past crashes, out-of-memory and time-outs (libFuzzer's fork mode).
# Ends with the executions, the time and what was found.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: tools/fuzz-long.sh TARGET [SECONDS]}
seconds=${2:-600}
seeds=tests/fuzz/corpus/$target
if [[ ! -d $seeds ]]; then
    echo "no fuzz target '$target'; the targets are: $(ls tests/fuzz/corpus | tr '\n' ' ')" >&2
    exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "fuzz_$target"

scratch=build/fuzz/long/$target
mkdir -p "$scratch/corpus" "$scratch/artifacts"
log=$scratch/run.log
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT

options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$scratch/artifacts/")
if [[ ${FUZZ_KEEP_GOING:-0} == 1 ]]; then
    options+=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
fi

start=$SECONDS
status=0
"build/fuzz/tests/fuzz/fuzz_$target" "${options[@]}" "$scratch/corpus" "$seeds" >"$log" 2>&1 || status=$?
elapsed=$((SECONDS - start))

# One process reports its final statistics; fork mode reports the jobs' sum
# on its progress lines ("#N: cov: ...").
executions=$(grep -oP 'stat::number_of_executed_units: \K[0-9]+' "$log" | tail -1 || true)
if [[ -z $executions ]]; then
    executions=$(grep -oP '^#\K[0-9]+' "$log" | tail -1 || true)
fi
mapfile -t found < <(find "$scratch/artifacts" -type f -newer "$marker" | sort)

tail -n 25 "$log"
echo
echo "fuzz-long $target: ${executions:-?} executions in ${elapsed} s (libFuzzer exit $status)"
echo "corpus: $(find "$scratch/corpus" -type f | wc -l) entries in $scratch/corpus"
if ((${#found[@]})); then
    echo "found ${#found[@]} crashing input(s):"
    printf '  %s\n' "${found[@]}"
else
    echo "found nothing"
fi
echo "full output: $log"
exit "$status"

#!/usr/bin/env bash
# Wall time, speed-up and peak resident memory of whole LDASTAT runs on
# generated measurements, then the step benchmarks with their speed-ups:
#   big   one series of 1,500,000 samples, every output on
#   many  45 series of 100,000 samples each, every output on
#   steps spectrum of 300,000 samples at N = 16384, autocorrelation of
#         1,500,000 slowly decaying samples, the large writers
# The runs of all thread counts alternate, REPEAT rounds, and the best time
# of each counts, so that a disturbance hits them alike. Every run's result
# files and console text are compared with those of the first thread count.
#
# Usage: bench/time_ldastat.sh [THREADS...]   (default: 1 2)
#   REPEAT=n      rounds (default 3)
#   BASELINE=exe  an LDASTAT built from an earlier commit, timed on "big" as
#                 well (it gets no --threads word), e.g. the code before the
#                 threads: git worktree add /tmp/base e84222c &&
#                 cmake -S /tmp/base -B /tmp/base/build -DWT_BUILD_TESTS=OFF &&
#                 cmake --build /tmp/base/build --target ldastat -j 2
#   RSS_THREADS="1 2 3 4"  thread counts whose peak memory "big" reports
#   BUILD=dir     the build directory (default build/release, configured
#                 with -DWT_BUILD_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/release}"
data="$root/build/bench-data"
repeat="${REPEAT:-3}"
baseline="${BASELINE:-}"
rss_threads=(${RSS_THREADS:-1 2 3 4})
threads=("$@")
[ "${#threads[@]}" -gt 0 ] || threads=(1 2)

cmake --build "$build" -j 2 --target ldastat lda_measurement_generator ldastat_steps_bench \
  ldastat_spectrum_bench > /dev/null
ldastat="$build/ldastat/ldastat"
generator="$build/tools/lda_measurement_generator/lda_measurement_generator"

if [ ! -f "$data/many/bench_many01.45.bin" ] && [ ! -f "$data/many/bench_many01.000045.bin" ]; then
  rm -rf "$data"
  "$generator" --directory "$data/big" --name bench_big001 --series 1 --samples 1500000 \
    --rate 2000 --time-scale 0.02 --outliers 50 --seed 11 > /dev/null
  "$generator" --directory "$data/many" --name bench_many01 --series 45 --samples 100000 \
    --rate 1000 --time-scale 0.02 --outliers 5 --heights 40,150,250 --seed 12 > /dev/null
fi

all_outputs=(o_stat:1 o_tims:1 o_spec:1 o_fluc:1 o_hist:1 o_tsrs:1 o_auto:1 o_osub:1)

# run_once NAME LABEL PROGRAM WORDS...: one run in a fresh copy of the
# measurement; prints "seconds peak_kB".
run_once() {
  local name="$1" label="$2" program="$3"
  shift 3
  local out="$data/$name/out-$label"
  rm -rf "$out"
  mkdir -p "$out"
  cp "$data/$name"/*.txt "$data/$name"/*.bin "$out/"
  local start end
  start=$(date +%s.%N)
  (cd "$out" && /usr/bin/time -f "%M" -o "$data/rss.txt" "$program" "$@" > console.txt)
  end=$(date +%s.%N)
  rm -f "$out"/*.bin
  echo "$(echo "$end - $start" | bc -l) $(cat "$data/rss.txt")"
}

# time_runs NAME WORDS...: the thread counts (and the baseline for "big")
# in alternating rounds; prints best times, speed-ups and peak memory.
time_runs() {
  local name="$1"
  shift
  declare -A best rss
  local labels=()
  [ -n "$baseline" ] && [ "$name" = big ] && labels+=(baseline)
  for n in "${threads[@]}"; do labels+=("$n"); done
  for ((r = 0; r < repeat; ++r)); do
    for label in "${labels[@]}"; do
      local result
      if [ "$label" = baseline ]; then
        result=$(run_once "$name" baseline "$baseline" "$@")
      else
        result=$(run_once "$name" "$label" "$ldastat" "--threads=$label" "$@")
      fi
      local seconds=${result% *}
      rss[$label]=${result#* }
      if [ -z "${best[$label]:-}" ] || (($(echo "$seconds < ${best[$label]}" | bc -l))); then
        best[$label]=$seconds
      fi
    done
  done
  local first="${threads[0]}"
  for label in "${labels[@]}"; do
    if ! diff -r -q "$data/$name/out-$first" "$data/$name/out-$label" > /dev/null; then
      echo "$name: the results of $label differ from those of --threads=$first!"
      exit 1
    fi
    local title="--threads=$label"
    [ "$label" = baseline ] && title="baseline"
    printf "%-5s %-12s %8.3f s   peak RSS %6.1f MB" "$name" "$title" "${best[$label]}" \
      "$(echo "${rss[$label]} / 1024" | bc -l)"
    if [ "$label" != "$first" ] && [ "$label" != baseline ]; then
      printf "   speed-up over --threads=%s: %5.2fx" "$first" \
        "$(echo "${best[$first]} / ${best[$label]}" | bc -l)"
    fi
    if [ "$label" = "$first" ] && [ -n "${best[baseline]:-}" ]; then
      printf "   speed-up over the baseline: %5.2fx" \
        "$(echo "${best[baseline]} / ${best[$label]}" | bc -l)"
    fi
    printf "\n"
  done
}

echo "=== whole runs (best of $repeat, wall time) ==="
time_runs big meas_c:bench_big001 ts_nbr:1 "${all_outputs[@]}"
time_runs many meas_c:bench_many01 ts_nbr:45 "${all_outputs[@]}"

echo "=== peak memory, one 1,500,000-sample series, every output ==="
for n in "${rss_threads[@]}"; do
  result=$(run_once big "rss$n" "$ldastat" "--threads=$n" meas_c:bench_big001 ts_nbr:1 \
    "${all_outputs[@]}")
  printf "big   --threads=%-2s  peak RSS %6.1f MB\n" "$n" "$(echo "${result#* } / 1024" | bc -l)"
done

echo "=== step benchmarks (thread count in the last argument) ==="
for bench in ldastat_steps_bench ldastat_spectrum_bench; do
  "$build/bench/$bench" --benchmark_repetitions="$repeat" --benchmark_out="$data/$bench.json" \
    --benchmark_out_format=json > /dev/null 2>&1
done
/usr/bin/python3 - "$data/ldastat_steps_bench.json" "$data/ldastat_spectrum_bench.json" << 'EOF'
import json, sys
best = {}
for path in sys.argv[1:]:
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") == "aggregate":
            continue
        # The name without its "iterations:" or "repeats:" parts.
        parts = [p for p in b.get("run_name", b["name"]).split("/") if ":" not in p]
        name = "/".join(parts)
        best[name] = min(best.get(name, float("inf")), b["real_time"])
for name in sorted(best):
    parts = name.split("/")
    line = f"{name:52s} {best[name]:10.2f} ms"
    if parts[-1] == "2":
        single = "/".join(parts[:-1] + ["1"])
        if single in best:
            line += f"   speed-up 2 over 1 thread: {best[single] / best[name]:5.2f}x"
    print(line)
EOF

#!/usr/bin/env bash
# Wall time and peak resident memory of whole LDASTAT runs on generated
# measurements, for each thread count given (default: 1 2):
#   big   one series of 1,500,000 samples, every output on
#   many  45 series of 100,000 samples each, every output on
# then the step benchmarks (spectrum of 300,000 samples at N = 16384,
# autocorrelation of 1,500,000 slowly decaying samples, the large writers).
# Usage: bench/time_ldastat.sh [THREADS...]   (REPEAT=n runs each n times)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/release}"
data="$root/build/bench-data"
repeat="${REPEAT:-2}"
threads=("$@")
[ "${#threads[@]}" -gt 0 ] || threads=(1 2)

cmake --build "$build" -j 2 --target ldastat lda_measurement_generator ldastat_steps_bench \
  ldastat_spectrum_bench > /dev/null
ldastat="$build/ldastat/ldastat"
generator="$build/tools/lda_measurement_generator/lda_measurement_generator"

if [ ! -d "$data/big" ]; then
  "$generator" --directory "$data/big" --name bench_big001 --series 1 --samples 1500000 \
    --rate 2000 --time-scale 0.02 --outliers 50 --seed 11 > /dev/null
  "$generator" --directory "$data/many" --name bench_many01 --series 45 --samples 100000 \
    --rate 1000 --time-scale 0.02 --outliers 5 --heights 40,150,250 --seed 12 > /dev/null
fi

all_outputs=(o_stat:1 o_tims:1 o_spec:1 o_fluc:1 o_hist:1 o_tsrs:1 o_auto:1 o_osub:1)

# time_run NAME THREADS WORDS...: best wall time of $repeat runs, and peak RSS.
time_run() {
  local name="$1" n="$2"
  shift 2
  local best="" rss=""
  for ((r = 0; r < repeat; ++r)); do
    rm -rf "$data/$name/out"
    mkdir -p "$data/$name/out"
    cp "$data/$name"/*.txt "$data/$name"/*.bin "$data/$name/out/"
    local start end seconds
    start=$(date +%s.%N)
    (cd "$data/$name/out" &&
      /usr/bin/time -f "%M" -o ../rss.txt "$ldastat" "--threads=$n" "$@" > console.txt)
    end=$(date +%s.%N)
    seconds=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (($(echo "$seconds < $best" | bc -l))); then best=$seconds; fi
    rss=$(cat "$data/$name/rss.txt")
  done
  printf "%-5s --threads=%-2s %7.3f s   peak RSS %6.1f MB\n" "$name" "$n" "$best" \
    "$(echo "$rss / 1024" | bc -l)"
}

for n in "${threads[@]}"; do
  time_run big "$n" meas_c:bench_big001 ts_nbr:1 "${all_outputs[@]}"
done
for n in "${threads[@]}"; do
  time_run many "$n" meas_c:bench_many01 ts_nbr:45 "${all_outputs[@]}"
done
"$build/bench/ldastat_steps_bench" --benchmark_repetitions="$repeat" \
  --benchmark_report_aggregates_only=false 2> /dev/null | grep -E '^(steps_|Benchmark|-)' || true
"$build/bench/ldastat_spectrum_bench" --benchmark_repetitions="$repeat" 2> /dev/null |
  grep -E '^(whole_|Benchmark|-)' || true

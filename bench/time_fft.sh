#!/usr/bin/env bash
# The spectrum's cost per segment (one transform of N = 16384 with its power
# accumulation) next to FFTW's r2c of the same length, measured in one run
# of bench/ldastat_fft_bench.cpp, and their ratio (CPU time, median of
# REPEAT repetitions, interleaved). Needs libfftw3-dev for the reference.
# Usage: bench/time_fft.sh   (BUILD=build dir, REPEAT=n)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/release}"
repeat="${REPEAT:-7}"

cmake --build "$build" -j 2 --target ldastat_fft_bench > /dev/null
"$build/bench/ldastat_fft_bench" --benchmark_filter='spectrum_per_segment|fftw_r2c|segments_of|real_fft_of_length/16384' \
  --benchmark_repetitions="$repeat" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2> /dev/null |
  /usr/bin/python3 -c '
import json, sys
runs = {b["run_name"]: b for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"}
def micros(name):  # CPU time of one iteration, microseconds
    b = runs[name]
    return b["cpu_time"] * {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
segment = runs["spectrum_per_segment"]["us_per_segment"]
print(f"spectrum, per segment (transform + power):  {segment:8.2f} us")
alone = runs["segments_of_length/16384"]["us_per_segment"]
single = micros("real_fft_of_length/16384")
print(f"transforms alone, per segment:              {alone:8.2f} us")
print(f"real_fft, one transform:                    {single:8.2f} us")
if "fftw_r2c_of_length/16384" in runs:
    fftw = micros("fftw_r2c_of_length/16384")
    print(f"FFTW r2c, one transform:                    {fftw:8.2f} us")
    print(f"spectrum per segment / FFTW r2c:            {segment / fftw:8.2f}")
else:
    print("FFTW reference not built (libfftw3-dev missing)")
'

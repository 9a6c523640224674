#!/usr/bin/env bash
# PLUMEX on one generated 4,000,000-line plume series (about 187 MB) with
# --threads=1 and --threads=2, next to numpy.loadtxt of the same file, in
# one run: best wall time of REPEAT runs each (page cache warm), the CPU
# time (user + system) of that run, peak resident memory, and the ratios of
# the wall times. The rounds alternate between the three, so that a load
# that comes and goes hits all of them alike; on a busy machine the second
# thread finds no free core, and the CPU times tell more.
# Usage: bench/time_plumex.sh   (BUILD=build dir, REPEAT=n, LINES=n)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/release}"
repeat="${REPEAT:-3}"
lines="${LINES:-4000000}"
data="$root/build/bench-data/plumex-$lines"

cmake --build "$build" -j 2 --target plumex concentration_generator > /dev/null
plumex="$build/plumex/plumex"
generator="$build/tools/concentration_generator/concentration_generator"
if [ ! -f "$data/concentration_plume.txt" ]; then
  "$generator" --directory "$data" --mode plume --samples "$lines" > /dev/null
fi
cd "$data"
cat concentration_plume.txt > /dev/null  # into the page cache

# run NAME COMMAND...: appends "wall kilobytes user system" of one run to
# NAME.times; the wall time to the millisecond (time's own has 10 ms steps).
run() {
  local name="$1"
  shift
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M %U %S" -o time.out "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(cat time.out)" >> "$name.times"
}

words=(INPUTF:concentration_plume.txt REFLTH:0.1 COEF_A:50 COEF_B:10 X_MEAS:100 Y_MEAS:0 Z_MEAS:50)

rm -f ./*.times
for ((r = 0; r < repeat; ++r)); do
  run plumex1 "$plumex" "${words[@]}" --threads=1
  run plumex2 "$plumex" "${words[@]}" --threads=2
  run numpy /usr/bin/python3 -c "import numpy; numpy.loadtxt('concentration_plume.txt')"
done

/usr/bin/python3 - << 'EOF_PY'
def best(name):
    rows = [[float(field) for field in line.split()] for line in open(f"{name}.times")]
    fastest = min(rows, key=lambda r: r[0])
    return fastest[0], fastest[2] + fastest[3], max(r[1] for r in rows) / 1024
p1, c1, m1 = best("plumex1")
p2, c2, m2 = best("plumex2")
n, cn, mn = best("numpy")
print("                     wall      CPU   memory")
print(f"plumex --threads=1   {p1:6.3f} s {c1:6.3f} s {m1:5.0f} MB")
print(f"plumex --threads=2   {p2:6.3f} s {c2:6.3f} s {m2:5.0f} MB")
print(f"numpy.loadtxt        {n:6.3f} s {cn:6.3f} s {mn:5.0f} MB")
print(f"numpy.loadtxt / plumex --threads=2: {n / p2:5.2f}   (--threads=1: {n / p1:5.2f})")
EOF_PY

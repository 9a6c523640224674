#!/usr/bin/env bash
# Builds everything and runs all tests: once in the normal build (with the
# Python toolkit's tests on its programs) and once under AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${JOBS:-2}"

run_configuration() {
  local name="$1"
  shift
  local dir="$root/build/$name"
  echo "=== $name build ==="
  cmake -S "$root" -B "$dir" -DWT_WERROR=ON -DWT_BUILD_BENCH=ON "$@" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
  echo "=== $name tests ==="
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

# The Python toolkit's tests run the programs of the release build (or those
# named by LDASTAT, PLUMEX, LDA_GENERATOR, CC_GENERATOR). pytest's status 5
# (no test collected) counts as a failure.
run_python_tests() {
  echo "=== python tests ==="
  local status=0
  (cd "$root" && /usr/bin/python3 -m pytest -p no:cacheprovider -q python/tests) || status=$?
  if [ "$status" -eq 5 ]; then
    echo "python tests: pytest collected no test"
    return 1
  fi
  return "$status"
}

mkdir -p "$root/build"
run_configuration release
run_python_tests
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_configuration sanitize -DWT_SANITIZE=ON -DWT_BUILD_BENCH=OFF

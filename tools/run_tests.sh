#!/usr/bin/env bash
# Builds everything and runs all tests: once in the normal build (with the
# Python toolkit's tests on its programs) and once under AddressSanitizer
# and UndefinedBehaviorSanitizer with the asserts on; then the threaded
# tests under ThreadSanitizer.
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

# The Python toolkit's tests run the programs and generators of the release
# build just made (LDASTAT, PLUMEX, LDA_GENERATOR, CC_GENERATOR name them) and
# the package of this tree. pytest's status 5 (no test collected) counts as a
# failure.
python_tests() {
  local release="$root/build/release"
  (cd "$root" &&
    LDASTAT="$release/ldastat/ldastat" PLUMEX="$release/plumex/plumex" \
    LDA_GENERATOR="$release/tools/lda_measurement_generator/lda_measurement_generator" \
    CC_GENERATOR="$release/tools/concentration_generator/concentration_generator" \
    PYTHONPATH="$root/python${PYTHONPATH:+:$PYTHONPATH}" \
    /usr/bin/python3 -m pytest -p no:cacheprovider -q "$@")
}
run_python_tests() {
  echo "=== python tests ==="
  local status=0
  python_tests python/tests || status=$?
  if [ "$status" -eq 5 ]; then
    echo "python tests: pytest collected no test"
    return 1
  fi
  return "$status"
}

# The campaign tests on a real Slurm: a single-node cluster of this machine in
# a temporary folder, its three daemons stopped again however the tests end.
# With Slurm installed these tests must run: a skipped one fails the stage.
slurm_installed() {
  local command
  for command in slurmctld slurmd munged mungekey sbatch squeue; do
    PATH="$PATH:/usr/sbin" command -v "$command" > /dev/null || return 1
  done
}
run_slurm_tests() {
  echo "=== Slurm campaign tests ==="
  if ! slurm_installed; then
    echo "Slurm not installed (slurmctld slurmd slurm-client munge): Slurm campaign tests skipped"
    return 0
  fi
  slurm_dir="$(mktemp -d "${TMPDIR:-/tmp}/wt-slurm.XXXXXX")"
  trap '"$root/tools/slurm_single_node.sh" stop "$slurm_dir"; rm -rf "$slurm_dir"' EXIT
  "$root/tools/slurm_single_node.sh" start "$slurm_dir"
  SLURM_CONF="$slurm_dir/slurm.conf" WT_SLURM_TESTS=1 \
    python_tests -rs python/tests/test_campaign.py -k slurm 2>&1 | tee "$slurm_dir/pytest.log"
  if grep -q "skipped" "$slurm_dir/pytest.log"; then
    echo "Slurm campaign tests: a test was skipped"
    return 1
  fi
  "$root/tools/slurm_single_node.sh" stop "$slurm_dir"
  rm -rf "$slurm_dir"
  trap - EXIT
}

# The tests labelled "threads" (the parallel steps against their
# single-threaded forms, whole runs at several thread counts) under
# ThreadSanitizer, building only the programs they run and their test
# program. Any report ends the process that made it, and the test fails.
run_thread_sanitizer_tests() {
  local dir="$root/build/tsan"
  echo "=== ThreadSanitizer build ==="
  cmake -S "$root" -B "$dir" -DWT_WERROR=ON -DWT_TSAN=ON -DWT_ASSERTS=ON -DWT_BUILD_BENCH=OFF \
    > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" --target ldastat lda_measurement_generator ldastat_thread_tests \
    plumex concentration_generator plumex_thread_tests
  echo "=== ThreadSanitizer tests (label threads) ==="
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$dir" -L threads --output-on-failure -j "$jobs"
}

mkdir -p "$root/build"
run_configuration release
run_python_tests
run_slurm_tests
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_configuration sanitize -DWT_SANITIZE=ON -DWT_ASSERTS=ON -DWT_BUILD_BENCH=OFF
run_thread_sanitizer_tests


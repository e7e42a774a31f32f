#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: a gcc build with warnings,
# and a clang build under AddressSanitizer and UndefinedBehaviorSanitizer whose fuzz targets
# are real libFuzzer binaries. Tests that need a display run under Xvfb.
#
# The two builds overlap with the tests: the sanitizer tree is built and tested first, while
# the gcc tree builds beside it at the lowest scheduling priority, on the processors the
# sanitizer build's last steps and the sanitizer tests leave idle. No test runs beside the
# other tree's tests. The gcc build's output is kept and shown whole after the sanitizer
# tests. Every phase runs even when an earlier one failed (a tree whose build failed is not
# tested); the run ends with a short account of each failed test phase and the first
# failure's status.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ "${VORLEN_SKIP_INSTALL:-0}" != 1 ]; then bash tools/install-packages.sh; fi
jobs="$(nproc)"

xvfb_pid=""
gcc_build_pid=""
gcc_build_log="$(mktemp)"
finish() {
  # Only when the run is cut short is the gcc build still going: it is a process group of its own.
  if [ -n "$gcc_build_pid" ] && kill -0 "$gcc_build_pid" 2>/dev/null; then
    kill -- "-$gcc_build_pid" 2>/dev/null || kill "$gcc_build_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -f "$gcc_build_log"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# One Xvfb for all the tests that need a display, unless one is already there.
if [ -z "${DISPLAY:-}" ]; then
  display=":$(( 90 + RANDOM % 400 ))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  sleep 1
fi

status=0
failed_trees=()
# failed STATUS [TREE]: keeps the first failure's status; a failed test phase names its tree.
failed() {
  if [ "$status" = 0 ]; then status="$1"; fi
  if [ $# -gt 1 ]; then failed_trees+=("$2"); fi
}

# The gcc build in the background (the default generator, as a fresh checkout builds with it),
# in a process group of its own so that it can be stopped whole. Its processes have the lowest
# priority: the sanitizer build and tests take the processors first. It stays in this session:
# where the kernel groups processes by session for scheduling, a new session would form a
# group of its own that competes as an equal of this one whatever its processes' priority.
set -m
nice -n 19 bash -c '
  set -euo pipefail
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc >/dev/null
  cmake --build build -j "$1"
' gcc-build "$jobs" >"$gcc_build_log" 2>&1 &
gcc_build_pid=$!
set +m

echo "== clang build with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer"
asan_built=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVORLEN_SANITIZE=ON -DVORLEN_FUZZ=ON -DVORLEN_BENCH=OFF >/dev/null \
  && cmake --build build-asan -j "$jobs" || { failed $?; asan_built=0; }

if [ "$asan_built" = 1 ]; then
  echo "== sanitizer tests"
  # The leak checker does not follow the driver's dynamic thread-local blocks: with this glibc it
  # reads a stale block of the GL driver's and its tracer crashes after a test has passed. Our
  # code keeps nothing in dynamic thread-local storage, so nothing of ours goes unchecked.
  # The tests that draw use Mesa's software rasteriser, which by default starts a thread per
  # processor in each test process. Under the sanitizers, beside the other tests, those threads
  # mostly wait for each other, and each unmapping of memory makes the kernel flush the process's
  # mappings on every processor they ran on: a drawing test takes two to four times the processor
  # time it takes with one rasteriser thread, which draws the same pixels.
  LP_NUM_THREADS=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 || failed $? build-asan
fi

echo "== gcc build with warnings"
gcc_built=1
wait "$gcc_build_pid" || { failed $?; gcc_built=0; }
gcc_build_pid=""
cat "$gcc_build_log"

if [ "$gcc_built" = 1 ]; then
  echo "== gcc tests"
  ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 || failed $? build

  echo "== run.sh as a new player starts it: the menu shows, Quit ends it and leaves no process"
  python3 tools/check-run.py || failed $?
fi

# After a failure: a short account of why each test failed ends the log.
for tree in "${failed_trees[@]}"; do
  python3 tools/ctest-failures.py "$tree" || true
done
exit "$status"

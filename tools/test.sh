#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test twice: a gcc build with warnings,
# and a clang build under AddressSanitizer and UndefinedBehaviorSanitizer whose fuzz targets
# are real libFuzzer binaries. Tests that need a display run under Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if [ "${VORLEN_SKIP_INSTALL:-0}" != 1 ]; then bash tools/install-packages.sh; fi
jobs="$(nproc)"

# One Xvfb for all the tests that need a display, unless one is already there, on the first
# free display number once it accepts clients (which on a slow or loaded machine can take
# seconds).
if [ -z "${DISPLAY:-}" ]; then
  source tests/support/start-xvfb.sh
  if ! start_xvfb; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY="$xvfb_display"
fi

# After a failed run: a short account of why each test failed ends the log, then the run ends
# with ctest's status.
why_failed() {
  local status=$?
  python3 tools/ctest-failures.py "$1" || true
  exit "$status"
}

# The tests that draw use Mesa's software rasteriser, which by default starts a thread per
# processor in each test process. Beside the other tests those threads mostly wait for each
# other, and each unmapping of memory makes the kernel flush the process's mappings on every
# processor they ran on: a drawing test takes two to four times the processor time it takes
# without them, which draws the same pixels. With one rasteriser thread beside the test's own,
# this Mesa now and then corrupts its own memory when textures and display lists are made and
# deleted in quick succession (a skin built a hundred times: about one run in twenty-five under
# load, in the driver's thread or its allocator). Both test runs therefore rasterise in the
# test's own thread (the run.sh check starts the client as a player would).
rasteriser=(env LP_NUM_THREADS=0)

# A compiler cache, where one is installed: the runs after the first on a machine compile
# only what changed, in any clone (paths below the checkout are hashed as relative ones). The
# cache keys on the compiler, its flags and every input, so what it gives is what the compiler
# would. Under a cache the test programs do without the precompiled header (its file records
# the folder it was made in, so a clone elsewhere would compile every test source again).
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

echo "== gcc build with warnings"
# The default generator (as a fresh checkout builds with it); the sanitizer build uses Ninja.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
"${rasteriser[@]}" ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 || why_failed build

echo "== run.sh as a new player starts it: the menu shows, Quit ends it and leaves no process"
python3 tools/check-run.py

echo "== clang build with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DVORLEN_SANITIZE=ON -DVORLEN_FUZZ=ON -DVORLEN_BENCH=OFF "${launcher[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
# The leak checker does not follow the driver's dynamic thread-local blocks: with this glibc it
# reads a stale block of the GL driver's and its tracer crashes after a test has passed. Our
# code keeps nothing in dynamic thread-local storage, so nothing of ours goes unchecked.
"${rasteriser[@]}" ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600 || why_failed build-asan

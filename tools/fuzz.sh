#!/usr/bin/env bash
# Fuzzes every libFuzzer target of the clang build for a while and prints one table.
#
#   tools/fuzz.sh [seconds per target (300)] [parallel jobs (4)]
#       Builds the fuzz targets when needed, runs each from a copy of its seed corpus for the
#       given time, prints target, executions, executions/s, coverage (edges at the start and
#       at the end, and features) and result. A crashing, leaking, hanging or exhausting input
#       is kept under <build>/fuzz-findings/<target>/; any finding makes the exit status 1.
#   tools/fuzz.sh pick [files (30)] [kilobytes (256)]
#       After a run: for each target, the few inputs of its grown corpus that reach the most
#       edges its seeds do not (greedy, at most that many files and bytes), copied to
#       <build>/fuzz-picks/<target>/ for adding to the seed corpus.
#
# Environment: VORLEN_FUZZ_BUILD (build folder, default build-asan: the sanitizer build of
# tools/test.sh), VORLEN_FUZZ_LIBRARIES (ON: libraries carry coverage instrumentation; OFF:
# only the fuzz targets' own sources do, for comparison; use another folder for it),
# VORLEN_FUZZ_ONLY (a grep -E pattern of target names to run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="$(realpath -m "${VORLEN_FUZZ_BUILD:-build-asan}")"
libraries="${VORLEN_FUZZ_LIBRARIES:-ON}"
only="${VORLEN_FUZZ_ONLY:-.}"
work="$build/fuzz-work"
findings="$build/fuzz-findings"
manifest="$build/fuzz-targets.txt"

configure() {
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
      -DVORLEN_SANITIZE=ON -DVORLEN_FUZZ=ON -DVORLEN_BENCH=OFF "${launcher[@]}" >/dev/null
  fi
  # Re-run only when the instrumentation choice changes; a plain build re-checks the rest.
  if ! grep -q "^VORLEN_FUZZ_LIBRARIES:BOOL=$libraries\$" "$build/CMakeCache.txt"; then
    cmake -S . -B "$build" -DVORLEN_FUZZ_LIBRARIES="$libraries" >/dev/null
  fi
  if ! grep -q '^VORLEN_FUZZ:BOOL=ON$' "$build/CMakeCache.txt"; then
    echo "$build is not a VORLEN_FUZZ=ON build" >&2
    exit 2
  fi
}

# The target names, each once, filtered by VORLEN_FUZZ_ONLY.
targets() { cut -f1 "$manifest" | awk '!seen[$0]++' | grep -E "$only" || true; }
binary_of() { awk -F'\t' -v t="$1" '$1 == t { print $2; exit }' "$manifest"; }
corpora_of() { awk -F'\t' -v t="$1" '$1 == t { print $3 }' "$manifest"; }

# Fuzzes one target: fresh copies of its seeds, then libFuzzer for the given time.
fuzz_one() {
  local target="$1" seconds="$2"
  local dir="$work/$target" bin
  bin="$(binary_of "$target")"
  rm -rf "$dir" "$findings/$target"
  mkdir -p "$dir/seeds" "$dir/corpus" "$findings/$target"
  local n=0 folder file
  while IFS= read -r folder; do
    [ -d "$folder" ] || continue
    n=$((n + 1))
    while IFS= read -r -d '' file; do
      cp "$file" "$dir/seeds/$n-$(basename "$file")"
    done < <(find "$folder" -type f ! -name stamp -print0)
  done < <(corpora_of "$target")
  cp "$dir/seeds/." "$dir/corpus/" -r
  local status=0
  (cd "$dir" &&
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}" \
      "$bin" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 \
      -artifact_prefix="$findings/$target/" corpus >log 2>&1) || status=$?
  echo "$status" >"$dir/status"
}

# One table row from a target's log.
row() {
  local target="$1" dir="$work/$1"
  local log="$dir/log" status result artifacts
  status="$(cat "$dir/status" 2>/dev/null || echo '?')"
  artifacts="$(ls "$findings/$target" 2>/dev/null | grep -E '^(crash|leak|timeout|oom)-' || true)"
  if [ -n "$artifacts" ]; then
    result="$(echo "$artifacts" | head -1 | cut -d- -f1): $findings/$target/$(echo "$artifacts" | head -1)"
  elif [ "$status" = 0 ]; then
    result=ok
  else
    result="failed (exit $status, see $log)"
  fi
  awk -v target="$target" -v result="$result" '
    /\tINITED / { for (i = 1; i < NF; ++i) if ($i == "cov:") start = $(i + 1) }
    /cov: / { for (i = 1; i < NF; ++i) { if ($i == "cov:") cov = $(i + 1); if ($i == "ft:") ft = $(i + 1) } }
    /^stat::number_of_executed_units:/ { runs = $2 }
    /^stat::average_exec_per_sec:/ { speed = $2 }
    END {
      printf "%-30s %12s %8s %7s %7s %8s  %s\n", target, runs == "" ? "-" : runs, speed == "" ? "-" : speed,
             start == "" ? "-" : start, cov == "" ? "-" : cov, ft == "" ? "-" : ft, result
    }' "$log"
}

# For each target: the inputs of its grown corpus that reach the most edges (then features)
# beyond its seeds, within the file and byte limits; inputs that reach no new edge are left
# out. libFuzzer's merge runs the seeds first and credits each edge and feature to the first
# input that reaches it, so the credits do not overlap and the best inputs are simply those
# with the largest credits.
pick() {
  local files="${1:-30}" kilobytes="${2:-256}" target
  for target in $(targets); do
    local dir="$work/$target" out="$build/fuzz-picks/$target"
    [ -d "$dir/corpus" ] || continue
    rm -rf "$out" "$dir/merge"
    mkdir -p "$out" "$dir/merge"
    cp -r "$dir/seeds" "$dir/merge/seeds"
    (cd "$dir" && "$(binary_of "$target")" -merge=1 -merge_control_file=merge/control merge/seeds corpus \
      >merge/log 2>&1) || { echo "$target: merge failed (see $dir/merge/log)"; continue; }
    awk '
      NR == 1 { total = $1; next }
      NR == 2 { first = $1; next }
      NR <= total + 2 { path[NR - 3] = $0; next }
      $1 == "STARTED" { size[$2] = $3; next }
      $2 < first { next }
      $1 == "COV" { print $2, NF - 2, 0, size[$2], path[$2] }
      $1 == "FT" { print $2, 0, NF - 2, size[$2], path[$2] }
    ' "$dir/merge/control" |
      awk '{ edges[$1] += $2; features[$1] += $3; size[$1] = $4; path[$1] = $5 }
           END { for (i in path) if (edges[i] > 0) print edges[i], features[i], size[i], path[i] }' |
      sort -k1,1nr -k2,2nr -k3,3n |
      awk -v files="$files" -v bytes="$((kilobytes * 1024))" -v dir="$dir" -v out="$out" -v target="$target" '
        picked < files && used + $3 <= bytes {
          ++picked; used += $3; gained += $1
          system("cp \"" dir "/" $4 "\" \"" out "/\"")
        }
        END { printf "%-30s %3d inputs, %7d bytes, %5d edges beyond the seeds\n", target, picked, used, gained }'
  done
}

if [ "${1:-}" = pick ]; then
  shift
  pick "$@"
  exit 0
fi

seconds="${1:-300}"
jobs="${2:-4}"
configure
mapfile -t names < <(targets)
if [ "${#names[@]}" = 0 ]; then
  echo "no fuzz target matches" >&2
  exit 2
fi
cmake --build "$build" -j "$jobs" --target "${names[@]}" >"$build/fuzz-build.log" 2>&1 ||
  { tail -30 "$build/fuzz-build.log"; exit 2; }

echo "== fuzzing ${#names[@]} targets for ${seconds} s each, $jobs at a time (libraries instrumented: $libraries)"
for target in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" "$seconds" &
done
wait

printf "%-30s %12s %8s %7s %7s %8s  %s\n" target executions exec/s "cov@0" coverage features result
failed=0
for target in "${names[@]}"; do
  line="$(row "$target")"
  echo "$line"
  case "$line" in *" ok") ;; *) failed=1 ;; esac
done
exit "$failed"

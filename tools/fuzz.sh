#!/bin/sh
# The libFuzzer targets of fuzz/ (preset fuzz, clang).
#
#   tools/fuzz.sh                        install clang if missing (tools/setup.sh fuzz), build them and
#                                        run each briefly on its corpus (CI; label fuzz)
#   tools/fuzz.sh run TARGET RUNS [JOBS]  fuzz TARGET for RUNS executions in all, spread over JOBS
#                                        processes at once (default 2); new inputs under
#                                        build/fuzz/fuzz/work/TARGET, the processes' logs (fuzz-N.log)
#                                        and crashes (crash-*) under build/fuzz/fuzz/runs/TARGET
set -eu
cd "$(dirname "$0")/.."
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp}"
if [ "${1:-}" != run ]; then
  tools/setup.sh fuzz
  tools/build.sh fuzz
  exec ctest --preset fuzz
fi
[ $# -ge 3 ] || { echo "usage: tools/fuzz.sh run TARGET RUNS [JOBS]" >&2; exit 2; }
target=$2 runs=$3 jobs=${4:-2} root=$PWD
binary=$PWD/build/fuzz/bin/$target
work=$PWD/build/fuzz/fuzz/work/$target
# Not inside the corpus: libFuzzer reads every file under it, logs and crashes included, as inputs.
runs_dir=$PWD/build/fuzz/fuzz/runs/$target
[ -x "$binary" ] || { echo "tools/fuzz.sh: build $target first (tools/build.sh fuzz)" >&2; exit 1; }
mkdir -p "$work" "$runs_dir"
cd "$runs_dir"
# Each of the JOBS processes runs its share; they share the work corpus as they go.
exec "$binary" -jobs="$jobs" -workers="$jobs" -runs=$(( (runs + jobs - 1) / jobs )) -timeout=30 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$runs_dir/" "$work" "$root/fuzz/corpus/$target"

#!/bin/sh
# CI on a clean clone (.ci/run): the README's test command and the static guards (tools/check.sh)
# always, then, as the machine's cores fit them into the budget (under 45 min on 2 cores, under 90
# min on any machine), the build with warnings as errors and without batches, asan over the whole
# suite, the fuzz targets and tsan over every test but those that run CPython.
# CI_CORES=<n> overrides the count of cores (nproc).
#
# Costs from scratch (no compiler cache; units compiled in batches): the default and werror builds
# ~1,600 CPU-s each, asan and tsan ~3,300 CPU-s each, the fuzz targets (clang, only the targets
# and what they link) ~2,000 CPU-s. The suites mostly wait on peers (wall time on a shared 8-core
# machine): the default one 2-3 min at -j4, asan's whole suite 4-6 min at -j4 (up to 15 min at
# load 20), tsan's 6-11 min at -j3, the fuzz targets 5 s each, two at a time (~1 min). Set-up
# ~5 min.
# On n cores:
#   2-3 cores: default only: 1,600/2 s = 14 min of build, ~25 min in all.
#   4-7 cores: + werror, asan and the fuzz targets: 8,500/4 s = 35 min of builds,
#              ~60 min in all.
#   8+ cores:  + tsan over every test but those that run CPython: 11,800/8 s = 25 min of
#              builds, ~60 min in all.
set -eu
cd "$(dirname "$0")/.."
cores=${CI_CORES:-$(nproc)}
echo "tools/ci.sh: $cores cores"
tools/test.sh
tools/check.sh build/default  # formatting, the generator's lint, unity batches' file-local names
if [ "$cores" -ge 4 ]; then
  tools/build.sh werror  # every unit compiles alone, without a warning
  # Less one test, which runs the process out of file descriptors on purpose: UBSan's type check
  # needs a descriptor to read the object it checks, and at random reports the exception thrown
  # there as one of an invalid type. It runs in the default suite.
  tools/test.sh asan -E 'RuxHostilePeers.ClientThatCannotBeOpenedFailsAtOnceWithItsCause'
  tools/fuzz.sh  # every fuzz target for a few seconds on its seed corpus
fi
if [ "$cores" -ge 8 ]; then
  # Every test but those that run CPython: the interpreter's own threads are not
  # instrumented, and ThreadSanitizer reports them at its exit.
  tools/test.sh tsan -LE 'python|examples|install'
fi

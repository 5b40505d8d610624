#!/bin/sh
# CI on a clean clone (.ci/run): the default suite always, then the sanitizer suites that the
# machine's cores fit into the budget (under 45 min on 2 cores, under 90 min on any machine).
# CI_CORES=<n> overrides the count of cores (nproc).
#
# Costs from scratch (no compiler cache): the default build ~4,000 CPU-s, the asan and tsan builds
# ~6,000 CPU-s each; the suites are short beside them (default ~2 min at -j4 on 8 cores, asan's
# whole suite and tsan's threaded areas a few minutes each; their tests mostly wait on peers).
#   2-3 cores: default only; its build alone takes ~35 min on 2 cores.
#   4-7 cores: + asan over the whole suite: ~17 + 25 min of builds on 4 cores, ~55 min in all.
#              tsan's build would add another ~25 min and its suite a few more: ~85-90 min on
#              4 cores, no margin left for a build that parallelises less than perfectly.
#   8+ cores:  + tsan over the threaded areas: ~35 min of builds, ~50 min in all.
set -eu
cd "$(dirname "$0")/.."
cores=${CI_CORES:-$(nproc)}
echo "tools/ci.sh: $cores cores"
tools/test.sh
if [ "$cores" -ge 4 ]; then
  tools/test.sh asan
fi
if [ "$cores" -ge 8 ]; then
  # The threaded areas. The Python tests stay out: the interpreter's own threads are not
  # instrumented, and ThreadSanitizer reports them at its exit.
  tools/test.sh tsan -L 'rux|dds|opcua|core|chaos' -LE python
fi

#!/bin/sh
# CI on a clean clone (.ci/run): the default suite always, then the sanitizer suites that the
# machine's cores fit into the budget (under 45 min on 2 cores, under 90 min on any machine).
# CI_CORES=<n> overrides the count of cores (nproc).
#
# Costs from scratch (no compiler cache): the default build ~4,000 CPU-s, the asan and tsan builds
# ~6,000 CPU-s each. The suites are short beside them, as their tests mostly wait on peers: the
# default one ~2 min at -j4 on 8 cores (~600 s of test time), tsan's threaded areas ~650 s of test
# time (7-12 min at -j3 on a busy 8-core machine), asan's whole suite of the same order. On n cores:
#   2-3 cores: default only: 4,000/2 s = 33 min of build, ~40 min in all.
#   4-7 cores: + asan over the whole suite: 10,000/4 s = 42 min of builds, ~55-70 min in all.
#              tsan's build would make that 16,000/4 s = 67 min, and ~85-105 min in all: over
#              90 min as soon as the build parallelises less than perfectly.
#   8+ cores:  + tsan over the threaded areas: 16,000/8 s = 33 min of builds, ~50-60 min in all.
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

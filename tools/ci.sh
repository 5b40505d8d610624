#!/bin/sh
# CI on a clean clone (.ci/run): the default suite always, then the sanitizer suites that the
# machine's cores fit into the budget (under 45 min on 2 cores, under 90 min on any machine).
# CI_CORES=<n> overrides the count of cores (nproc).
#
# Costs from scratch (no compiler cache): the default build ~4,000 CPU-s, the asan and tsan builds
# ~6,000 CPU-s each, the fuzz targets (tools/fuzz.sh: clang, and only the targets and what they
# link) ~2,000 CPU-s. The suites are short beside them, as their tests mostly wait on peers: the
# default one ~2 min at -j4 on 8 cores (~600 s of test time), tsan's threaded areas ~650 s of test
# time (7-12 min at -j3 on a busy 8-core machine), asan's whole suite of the same order, the fuzz
# targets 5 s each, two at a time (~1 min). On n cores:
#   2-3 cores: default only: 4,000/2 s = 33 min of build, ~40 min in all.
#   4-7 cores: + asan over the whole suite and the fuzz targets: 12,000/4 s = 50 min of builds,
#              ~65-80 min in all. tsan's build would make that 18,000/4 s = 75 min, and ~95-115 min
#              in all: over 90 min.
#   8+ cores:  + tsan over the threaded areas: 18,000/8 s = 38 min of builds, ~55-65 min in all.
set -eu
cd "$(dirname "$0")/.."
cores=${CI_CORES:-$(nproc)}
echo "tools/ci.sh: $cores cores"
tools/test.sh
if [ "$cores" -ge 4 ]; then
  tools/test.sh asan
  tools/fuzz.sh  # every fuzz target for a few seconds on its seed corpus
fi
if [ "$cores" -ge 8 ]; then
  # The threaded areas. The Python tests stay out: the interpreter's own threads are not
  # instrumented, and ThreadSanitizer reports them at its exit.
  tools/test.sh tsan -L 'rux|dds|opcua|core|chaos' -LE python
fi

#!/bin/sh
# The rux fault and load tests at full size: tools/chaos.sh [scale]
# CI runs them at scale 1 (ctest -L chaos, well under a minute). At the default scale of 40 the
# 1000 clients make 200,000 calls and the 100 topics deliver 2,000,000 samples to their 10
# subscribers each; the server is killed and restarted 10 times. Prints each test's figures
# (FIGURE <name> <value>: times to fail calls, calls per second, samples lost, memory growth).
set -eu
cd "$(dirname "$0")/.."
scale=${1:-40}
cmake --preset default >/dev/null
cmake --build --preset default --target rux_chaos_tests rux_peer rr_peer corla-rux-ruxtest -j4
CHAOS_SCALE=$scale build/default/bin/rux_chaos_tests 2>&1 | grep -E '^(FIGURE|\[ *(OK|FAILED|PASSED) *\])'

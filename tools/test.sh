#!/bin/sh
# Installs what is missing, builds and runs every test: tools/test.sh [preset] [ctest arguments...]
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
preset=${1:-default}
[ $# -gt 0 ] && shift
tools/build.sh "$preset"
ctest --preset "$preset" "$@"

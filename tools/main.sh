#!/bin/sh
# Installs what is missing, builds, and runs the whole example on 127.0.0.1
# (examples/run_example.py); it ends with a summary, and its exit status is the example's.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh default
exec python3 examples/run_example.py build/default

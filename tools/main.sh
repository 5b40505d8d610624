#!/bin/sh
# Installs what is missing, builds, and runs the main example.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh default
build/default/bin/dome_demo

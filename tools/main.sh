#!/bin/sh
# Installs what is missing, builds, and runs the main example.
set -eu
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh default
build/default/bin/topic_info rux.ps://127.0.0.1:5555/AzrotSv rux.rr://127.0.0.1:5556/AzrotCmds

#!/bin/sh
# Configures and builds one preset (default, asan or tsan): tools/build.sh [preset]
set -eu
cd "$(dirname "$0")/.."
preset=${1:-default}
pyroot=$(pyenv root 2>/dev/null || echo "${PYENV_ROOT:-$HOME/.pyenv}")
cmake --preset "$preset" --no-warn-unused-cli -DPython_EXECUTABLE="$pyroot/versions/3.12.1/bin/python3.12" >/dev/null
cmake --build --preset "$preset"

#!/bin/sh
# The tree's static guards, each once done by hand: tools/check.sh [build tree]
#  - every tracked C++ file is formatted as .clang-format says;
#  - the generator's Python and its tests have no finding of pyflakes;
#  - no two units of one unity batch define the same file-local name (needs a configured build
#    tree; build/default unless given).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/default}
status=0

git ls-files -z '*.cpp' '*.hpp' '*.ipp' '*.h' '*.c' \
  | xargs -0 clang-format --dry-run -Werror || { echo "check: run clang-format -i on the files above" >&2; status=1; }

git ls-files -z 'codegen/*.py' 'tests/codegen/*.py' | xargs -0 pyflakes3 || { echo "check: pyflakes findings above" >&2; status=1; }

python3 tools/check-unity-names.py "$build" || status=1

exit $status

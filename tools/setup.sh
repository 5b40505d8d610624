#!/bin/sh
# Installs everything the project needs on a Debian 12 (bookworm) machine: tools/setup.sh [fuzz]
# ("fuzz": also clang 14 with its libFuzzer and sanitizer runtimes, for the fuzz preset only).
# Safe to rerun: it checks first and touches apt only when a package is missing.
set -eu

PACKAGES="libboost1.83-dev libboost-thread1.83-dev libboost-system1.83-dev libboost-url1.83-dev
 libprotobuf-dev protobuf-compiler libzmq3-dev cppzmq-dev libfastrtps-dev libfastcdr-dev
 liblog4cplus-dev opentelemetry-cpp-dev pybind11-dev libgtest-dev libgmock-dev libbenchmark-dev
 cmake ninja-build ccache python3-jinja2 python3-pytest cyclonedds-dev cyclonedds-tools
 clang-format pyflakes3"
# clang: the unversioned names the preset uses; libclang-rt-14-dev: libFuzzer, ASan and UBSan.
FUZZ_PACKAGES="clang-14 clang libclang-rt-14-dev"
[ "${1:-}" = fuzz ] && PACKAGES="$PACKAGES $FUZZ_PACKAGES"

PYTHON_VERSION=3.12.1

die() { echo "setup: $*" >&2; exit 1; }

# shellcheck disable=SC2086
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' $PACKAGES 2>/dev/null | awk '$2 == "installed" { print $1 }' || true)
missing=""
for p in $PACKAGES; do
    echo "$installed" | grep -qx "$p" || missing="$missing $p"
done

if [ -n "$missing" ]; then
    [ "$(id -u)" -eq 0 ] || die "missing packages:$missing (run as root to install them)"
    # Boost 1.83 and opentelemetry-cpp come from bookworm-backports, on the same mirror as the
    # machine's own bookworm entry.
    if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        uri=$(awk '/^URIs:/ {u=$2} /^Suites:/ && u != "" { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print u; exit } }' \
              /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
        if [ -z "$uri" ]; then
            uri=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
        fi
        [ -n "$uri" ] || die "no bookworm entry found in the apt sources to derive bookworm-backports from"
        printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
            "$uri" > /etc/apt/sources.list.d/bookworm-backports.sources
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q || die "apt-get update failed"
    # One command with --no-install-recommends, so Boost 1.74 is never pulled in beside 1.83.
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=900 $PACKAGES \
        || die "apt-get install failed for:$missing"
fi

# CPython 3.12.1 comes from pyenv on the image; it cannot be installed from here (no PyPI).
pyroot=$(pyenv root 2>/dev/null || echo "${PYENV_ROOT:-$HOME/.pyenv}")
[ -x "$pyroot/versions/$PYTHON_VERSION/bin/python3.12" ] \
    || die "CPython $PYTHON_VERSION not found under $pyroot/versions (pyenv install $PYTHON_VERSION)"
# The Python module's tests use the standard library's unittest (PyPI is not reachable); its build
# needs the interpreter's headers and shared library.
PYENV_VERSION=$PYTHON_VERSION "$pyroot/versions/$PYTHON_VERSION/bin/python3.12" -c \
    "import unittest, datetime, sysconfig, os; assert os.path.exists(os.path.join(sysconfig.get_path('include'), 'Python.h'))" \
    || die "CPython $PYTHON_VERSION lacks unittest, datetime or its headers"

# The OPC UA test server (node-opcua, pinned) lives under tools/opcua-server.
here=$(cd "$(dirname "$0")" && pwd)
if [ -f "$here/opcua-server/package.json" ] && [ ! -d "$here/opcua-server/node_modules/node-opcua" ]; then
    command -v npm >/dev/null || die "npm not found: needed for the OPC UA test server"
    (cd "$here/opcua-server" && npm ci --no-audit --no-fund --loglevel=error) \
        || die "npm ci failed in tools/opcua-server"
fi

#!/bin/sh
# Runs a test command in a network namespace of its own, with only loopback up, so that DDS
# traffic can reach nothing else. Where namespaces are not permitted it runs the command as it is:
# the DDS participants of these tests use loopback alone in any case.
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
exec "$@"

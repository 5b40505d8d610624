#!/usr/bin/env python3
r"""Runs the whole example, on 127.0.0.1 unless told otherwise, and ends with a summary; exit status 0
when every part succeeded, 1 when one failed.

    examples/run_example.py [--place PART=ADDRESS[@NAMESPACE]]... [<build folder>]   (build/default by default)

--place runs a part with ADDRESS as its own: its servers bind there, its DDS participant uses that
interface, and the others reach it there; with @NAMESPACE the part runs in that network namespace
(`ip netns exec`, as root). Parts placed on different addresses find each other's DDS participants
through initial peers: every DDS part gets every other part's address. Example, three hosts:

    examples/run_example.py --place dome=192.0.2.11@dome --place opcua-server=192.0.2.13@meas \
        --place measurements=192.0.2.13@meas --place python=192.0.2.12@op --place operator=192.0.2.12@op

The parts, each a process of its own, in the order they start:
  opcua-server  the node-opcua test server (tools/opcua-server), to which the measurements are written
  dome          dome_sim: serves the eight kupolix command interfaces over rux request/reply and
                publishes their status records over rux and DDS
  python        measurements.py: subscribes to the kupolrax measurements over DDS and OPC UA
  measurements  measurement_publisher: publishes them over DDS and to the OPC UA server
  operator      dome_operator: commands the dome and watches its status over rux and DDS
Every part but the operator runs until its standard input closes. The script holds the other end,
so no part outlives it, however it ends; on its way out, also when a part fails or it is
interrupted, it stops every part it started.

Environment: PYTHON, the CPython 3.12 that the Python module is built for (pyenv's 3.12.1 by
default); DOME_DDS_DOMAIN, the DDS domain of the example (12 by default).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER = os.path.join(ROOT, "tools", "opcua-server")
OPERATOR_TIME_LIMIT = 150  # seconds; the operator bounds each of its own waits as well
PARTS = ("opcua-server", "dome", "python", "measurements", "operator")
DDS_PARTS = ("dome", "python", "measurements", "operator")
_output = threading.Lock()


def say(line):
    with _output:
        print(line, flush=True)


class Failed(Exception):
    """A part that did not start or did not get ready; the run stops there."""


class Part:
    """One process of the example. Its output is printed as it comes, each line after the part's
    name (unless `show` is false), and kept. A part that `ends_with_input` ends when its standard
    input closes; any other is terminated when it is stopped."""

    def __init__(self, name, command, env=None, show=True, ends_with_input=True):
        self.name = name
        self.ends_with_input = ends_with_input
        self.lines = []
        self.status = None
        self._ended = False
        self._arrived = threading.Condition()
        # A session of its own: an interrupt at the terminal reaches the script alone, which then
        # stops the part in order.
        try:
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, text=True, env=env, start_new_session=True)
        except OSError as e:
            raise Failed(f"{name} did not start: {e}") from e
        self._reader = threading.Thread(target=self._read, args=(show,), daemon=True)
        self._reader.start()

    def _read(self, show):
        for line in self.process.stdout:
            line = line.rstrip("\n")
            with self._arrived:
                self.lines.append(line)
                self._arrived.notify_all()
            if show:
                say(f"{self.name:12} | {line}")
        with self._arrived:
            self._ended = True
            self._arrived.notify_all()

    def _first(self, prefix):
        return next((line[len(prefix):] for line in self.lines if line.startswith(prefix)), None)

    def wait_for(self, prefix, timeout):
        """The rest of the first output line that starts with `prefix`; Failed when the part ends or
        `timeout` seconds pass first."""
        with self._arrived:
            self._arrived.wait_for(lambda: self._first(prefix) is not None or self._ended, timeout)
            rest = self._first(prefix)
        if rest is None and self._ended:
            raise Failed(f"{self.name} ended before it printed \"{prefix.strip()}\"")
        if rest is None:
            raise Failed(f"{self.name} did not print \"{prefix.strip()}\" within {timeout} s")
        return rest

    def finish(self, timeout):
        """Waits up to `timeout` seconds for the part to end on its own, then ends it."""
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            say(f"{self.name:12} | FAILED: did not end within {timeout} s; ending it")
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(5)
        if not self._reader.is_alive():
            self.process.stdout.close()
        self.status = self.process.returncode

    def stop(self, timeout=10):
        """Tells the part to end and finishes it."""
        if not self.ends_with_input:
            self.process.terminate()
        try:
            self.process.stdin.close()
        except OSError:
            pass  # it has ended already
        self.finish(timeout)

    def summary(self):
        return next((line[len("summary: "):] for line in reversed(self.lines) if line.startswith("summary: ")), None)


def python_interpreter():
    if os.environ.get("PYTHON"):
        return os.environ["PYTHON"]
    try:
        root = subprocess.run(["pyenv", "root"], capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    return os.path.join(root, "versions", "3.12.1", "bin", "python3.12")


class Placement:
    """Where each part runs: its own address and, when given, its network namespace."""

    def __init__(self, places):
        self.address = {part: "127.0.0.1" for part in PARTS}
        self.namespace = {}
        for place in places:
            part, _, where = place.partition("=")
            if part not in PARTS or not where:
                raise ValueError(f"--place {place}: not PART=ADDRESS[@NAMESPACE] with PART one of {', '.join(PARTS)}")
            self.address[part], _, namespace = where.partition("@")
            if namespace:
                self.namespace[part] = namespace

    def everything_local(self):
        return not self.namespace and set(self.address.values()) == {"127.0.0.1"}

    def command(self, part, command):
        """`command` run where the part is placed."""
        if part in self.namespace:
            return ["ip", "netns", "exec", self.namespace[part]] + command
        return command

    def dds_options(self, part):
        """The DDS participant settings of a part: its own address, and every other part's as a peer.
        None when everything runs on 127.0.0.1, the participants' own default."""
        if self.everything_local():
            return []
        own = self.address[part]
        peers = sorted({self.address[other] for other in DDS_PARTS} - {own})
        return ["--dds-interfaces", own] + (["--dds-peers", ",".join(peers)] if peers else [])

    def describe(self):
        return ", ".join(f"{part} at {self.address[part]}" + (f" in {self.namespace[part]}" if part in self.namespace
                                                               else "") for part in PARTS)


def run(build, pki, parts, notes, placement):
    """Starts the parts in order, where `placement` puts them, runs the operator to its end and
    appends every part to `parts`; the server keeps its certificates under `pki`."""
    binaries = os.path.join(build, "bin")
    domain = os.environ.get("DOME_DDS_DOMAIN", "12")
    node = shutil.which("node")
    if not node or not os.path.isdir(os.path.join(SERVER, "node_modules", "node-opcua")):
        raise Failed("node or node-opcua is missing (tools/setup.sh installs them)")
    if not placement.everything_local():
        say(f"{'placement':12} | {placement.describe()}")

    server = Part("opcua-server", placement.command("opcua-server", [
        node, os.path.join(SERVER, "server.js"), "--pki", pki, "--host", placement.address["opcua-server"],
        "--port", "0"]), show=False)
    parts.append(server)
    server.wait_for("READY ", 60)
    endpoint = server.wait_for("LISTENING ", 1).strip()
    opc_ua = endpoint.replace("opc.tcp://", "opc.ps://", 1)
    notes["opcua-server"] = f"node-opcua at {opc_ua}"
    say(f"{'opcua-server':12} | node-opcua listens at {endpoint}")

    dome = Part("dome", placement.command("dome", [os.path.join(binaries, "dome_sim"), "--host",
                                                   placement.address["dome"], *placement.dds_options("dome"), domain]))
    parts.append(dome)
    commands, rux_status, dds_status = dome.wait_for("dome ready: ", 30).split()

    environment = dict(os.environ, PYTHONPATH=os.path.join(build, "lib"), PYTHONDONTWRITEBYTECODE="1")
    python = Part("python", placement.command("python", [
        python_interpreter(), os.path.join(ROOT, "examples", "measurements", "measurements.py"),
        *placement.dds_options("python"), dds_status, opc_ua]), env=environment)
    parts.append(python)
    python.wait_for("subscribed", 30)

    parts.append(Part("measurements", placement.command("measurements", [
        os.path.join(binaries, "measurement_publisher"), *placement.dds_options("measurements"), dds_status, opc_ua])))

    operator = Part("operator", placement.command("operator", [
        os.path.join(binaries, "dome_operator"), *placement.dds_options("operator"), commands, rux_status,
        dds_status]), ends_with_input=False)
    parts.append(operator)
    operator.finish(OPERATOR_TIME_LIMIT)


def report(parts, notes, failure, seconds):
    """Prints the summary; whether every part succeeded."""
    say(f"== summary: {len(parts)} part{'' if len(parts) == 1 else 's'} in {seconds:.1f} s ==")
    failed = []
    for part in parts:
        summary = notes.get(part.name) if part.name == "opcua-server" else part.summary()
        ok = part.status == 0 and summary is not None
        if not ok:
            failed.append(part.name)
            for line in part.lines[-5:] if part.name == "opcua-server" else []:
                say(f"{part.name:12} | {line}")
        result = "ok" if ok else f"FAILED (exit status {part.status})"
        say(f"{part.name:12}  {result:8}  {summary or 'no summary'}")
    if failure:
        say(f"FAILED: {failure}")
        failed.append("the run")
    say("all parts ok" if not failed else "FAILED: " + ", ".join(failed))
    return not failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "default"),
                        help="the build folder (build/default)")
    parser.add_argument("--place", action="append", default=[], metavar="PART=ADDRESS[@NAMESPACE]",
                        help=f"where a part runs; PART is one of {', '.join(PARTS)} (each on 127.0.0.1 by default)")
    given = parser.parse_args()
    try:
        placement = Placement(given.place)
    except ValueError as e:
        parser.error(str(e))
    build = os.path.abspath(given.build)
    # A termination request ends the run like an interrupt: every part is stopped on the way out.
    for signum in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, lambda number, frame: sys.exit(128 + number))
    started = time.monotonic()
    parts, notes, failure = [], {}, None
    with tempfile.TemporaryDirectory(prefix="dome-example-") as pki:
        try:
            run(build, pki, parts, notes, placement)
        except Failed as e:
            failure = str(e)
        except (KeyboardInterrupt, SystemExit):
            failure = "interrupted"
        finally:
            # Stopping is not to be interrupted. Last started, first stopped: the measurements before
            # their Python subscriber, the dome and the server last.
            for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
                signal.signal(signum, signal.SIG_IGN)
            for part in reversed(parts):
                if part.status is None:
                    part.stop()
    return 0 if report(parts, notes, failure, time.monotonic() - started) else 1


if __name__ == "__main__":
    sys.exit(main())

"""The whole example, as tools/main.sh runs it: every part succeeds and reports samples and calls per
transport that agree with each other; a part that fails, or an interrupt, fails the run; no process
of the run outlives it."""

import ctypes
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUNNER = os.path.join(ROOT, "examples", "run_example.py")
PR_SET_CHILD_SUBREAPER = 36
INTERPRETER = None  # of the Python part
_scratch = None

SUMMARIES = {
    "dome": r"rux-rr (\d+) calls served; status published: rux (\d+) samples, DDS (\d+) samples; (\d+) failures",
    "python": r"measurements received: DDS (\d+) samples, OPC UA (\d+) samples; (\d+) failures",
    "measurements": r"measurements published: DDS (\d+) samples, OPC UA (\d+) samples; (\d+) failures",
    "operator": r"rux-rr (\d+) calls; status received: rux (\d+) samples, DDS (\d+) samples; (\d+) failures",
}


def setUpModule():
    # Processes that the run leaves behind become this one's children, where the tests find them.
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
    global INTERPRETER, _scratch
    INTERPRETER = os.environ["PYTHON"]
    if os.environ.get("PYTHON_SANITIZER"):
        # The sanitizer's runtime goes into the Python part alone, through a wrapper of its interpreter.
        _scratch = tempfile.TemporaryDirectory()
        wrapper = os.path.join(_scratch.name, "python")
        with open(wrapper, "w") as script:
            script.write(f'#!/bin/sh\nexec env {os.environ["PYTHON_SANITIZER"]} {INTERPRETER} "$@"\n')
        os.chmod(wrapper, 0o700)
        INTERPRETER = wrapper


def tearDownModule():
    if _scratch:
        _scratch.cleanup()


def leftovers():
    """Processes whose parent is this one: what a run left behind."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == os.getpid():
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                found.append(cmdline.read().replace(b"\0", b" ").decode(errors="replace"))
    return found


class Run:
    """One run of the example, with the runner's `options`; `interrupt_when` names an output line after
    which it is interrupted."""

    def __init__(self, environment=None, interrupt_when=None, options=()):
        env = {**os.environ, "PYTHON": INTERPRETER, **(environment or {})}
        process = subprocess.Popen([sys.executable, RUNNER, *options, os.environ["EXAMPLE_BUILD"]],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        self.lines = []
        for line in process.stdout:
            self.lines.append(line.rstrip("\n"))
            if interrupt_when and interrupt_when in line:
                process.send_signal(signal.SIGINT)
                interrupt_when = None
        process.stdout.close()
        self.status = process.wait(60)
        self.output = "\n".join(self.lines)

    def summary(self, part):
        """The numbers of the part's summary line, which must say it succeeded."""
        pattern = rf"^{part} +ok +{SUMMARIES[part]}$"
        match = re.search(pattern, self.output, re.MULTILINE)
        if not match:
            raise AssertionError(f"no line matching {pattern!r} in:\n{self.output}")
        return [int(n) for n in match.groups()]


def check_figures(test, run):
    """The summaries of a run that succeeded agree with each other: every call answered, and status and
    measurements arrived over each transport."""
    test.assertEqual(run.lines[-1], "all parts ok")
    served, rux_sent, dds_sent, dome_failures = run.summary("dome")
    calls, rux_received, dds_received, failures = run.summary("operator")
    test.assertEqual((dome_failures, failures), (0, 0))
    test.assertGreaterEqual(calls, 20)
    test.assertEqual(served, calls)  # every call reached the dome once, refusals included
    # Eight records over each transport, ten times a second: the operator sees most of them.
    test.assertGreater(rux_received, 8 * 20)
    test.assertGreater(dds_received, 8 * 20)
    test.assertLessEqual(rux_received, rux_sent)
    test.assertLessEqual(dds_received, dds_sent)

    dds_published, opc_ua_published, publisher_failures = run.summary("measurements")
    dds_measured, opc_ua_measured, subscriber_failures = run.summary("python")
    test.assertEqual((publisher_failures, subscriber_failures), (0, 0))
    test.assertGreater(dds_measured, 4 * 10)
    test.assertGreater(opc_ua_measured, 4 * 10)
    test.assertLessEqual(dds_measured, dds_published)
    test.assertLessEqual(opc_ua_measured, opc_ua_published)


class Example(unittest.TestCase):
    def tearDown(self):
        self.assertEqual(leftovers(), [])

    def test_every_part_runs_and_the_figures_agree(self):
        run = Run()
        self.assertEqual(run.status, 0, run.output)
        self.assertRegex(run.output, r"(?m)^== summary: 5 parts in [\d.]+ s ==$")
        self.assertRegex(run.output, r"(?m)^opcua-server +ok +node-opcua at opc\.ps://127\.0\.0\.1:\d+/test$")
        check_figures(self, run)

        # What each part shows of the others.
        self.assertIn("operator     | > DsdCmds.OpenDoors(Both) -> refused: ", run.output)
        for transport in ("rux", "DDS"):
            shown = f"operator     |     {{}} over {transport}: {{}}"
            self.assertIn(shown.format("DsdSv", "OPEN, left 100% right 100%"), run.output)
            self.assertIn(shown.format("AzrotSv", "STANDING at 120.0 deg, in position"), run.output)
        self.assertRegex(run.output, r"python       \| over DDS: +\d+\.\d\d C, elevation")
        self.assertRegex(run.output, r"python       \| over OPC UA: +\d+\.\d\d C, elevation")

    def test_a_part_that_fails_fails_the_run_and_the_others_are_stopped(self):
        run = Run({"PYTHON": "/bin/false"})
        self.assertEqual(run.status, 1, run.output)
        self.assertRegex(run.output, r"(?m)^python +FAILED \(exit status 1\) +no summary$")
        self.assertRegex(run.output, r"(?m)^dome +ok +rux-rr 0 calls served")
        self.assertIn('FAILED: python ended before it printed "subscribed"', run.lines)
        self.assertEqual(run.lines[-1], "FAILED: python, the run")

    def test_an_interrupted_run_fails_and_stops_every_part(self):
        run = Run(interrupt_when="-- open the doors")
        self.assertEqual(run.status, 1, run.output)
        self.assertIn("FAILED: interrupted", run.lines)
        self.assertRegex(run.output, r"(?m)^operator +FAILED")


def program(name, *arguments, stdin=None, timeout=60):
    """Runs a program of the example: (exit status, everything it printed)."""
    build = os.environ["EXAMPLE_BUILD"]
    commands = {
        "dome_sim": [os.path.join(build, "bin", "dome_sim")],
        "dome_operator": [os.path.join(build, "bin", "dome_operator")],
        "measurement_publisher": [os.path.join(build, "bin", "measurement_publisher")],
        "measurements.py": [INTERPRETER, os.path.join(ROOT, "examples", "measurements", "measurements.py")],
        "server.js": ["node", os.path.join(ROOT, "tools", "opcua-server", "server.js")],
    }
    env = {**os.environ, "PYTHONPATH": os.path.join(build, "lib")}
    done = subprocess.run(commands[name] + list(arguments), input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=env, timeout=timeout)
    return done.returncode, done.stdout


class Programs(unittest.TestCase):
    def test_every_program_explains_its_options(self):
        for name in ("dome_sim", "dome_operator", "measurement_publisher", "measurements.py"):
            with self.subTest(name):
                status, output = program(name, "--help")
                self.assertEqual(status, 0, output)
                for option in ("--dds-interfaces", "--dds-peers", "--dds-profile-file"):
                    self.assertIn(option, output)
        self.assertIn("--host ADDRESS", program("dome_sim", "--help")[1])
        self.assertIn("--opcua URI", program("measurement_publisher", "--help")[1])
        status, output = program("server.js", "--help")
        self.assertEqual(status, 0, output)
        self.assertIn("--host <address>", output)
        status, output = program("dome_sim", "--no-such-option")
        self.assertEqual(status, 2, output)
        self.assertIn("unknown option --no-such-option", output)

    def test_a_server_bound_to_every_interface_reports_an_address_a_client_can_use(self):
        status, output = program("dome_sim", "--host", "0.0.0.0", "19", stdin="")
        self.assertEqual(status, 0, output)
        ready = re.search(r"(?m)^dome ready: rux\.rr://([\d.]+):\d+ rux\.ps://([\d.]+):\d+ dds\.ps://19/dome$", output)
        self.assertIsNotNone(ready, output)
        self.assertNotIn("0.0.0.0", ready.groups())

    def test_a_part_that_cannot_reach_one_transport_keeps_using_the_other(self):
        # Nothing listens on port 1: every OPC UA publish fails, DDS goes on.
        process = subprocess.Popen([os.path.join(os.environ["EXAMPLE_BUILD"], "bin", "measurement_publisher"),
                                    "--dds", "dds.ps://19/lonely", "--opcua", "opc.ps://127.0.0.1:1/test"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        time.sleep(3)
        output, _ = process.communicate("", timeout=60)
        self.assertEqual(process.returncode, 1, output)
        match = re.search(r"(?m)^summary: measurements published: DDS (\d+) samples, OPC UA 0 samples; (\d+) failures$",
                          output)
        self.assertIsNotNone(match, output)
        self.assertGreater(int(match[1]), 4 * 5)
        self.assertGreater(int(match[2]), 0)
        self.assertIn("opc.ps://127.0.0.1:1/test", output)

    def test_the_operator_names_where_the_dome_did_not_answer_and_why(self):
        status, output = program("dome_operator", "--commands", "rux.rr://127.0.0.1:1", "--rux-status",
                                 "rux.ps://127.0.0.1:1", "--dds-status", "dds.ps://19/nodome")
        self.assertEqual(status, 1, output)
        self.assertIn("FAILED: the dome's command interfaces at rux.rr://127.0.0.1:1 did not connect within 10 s: "
                      "a TCP connection fails: Connection refused", output)
        self.assertIn("FAILED: status records did not arrive over rux within 10 s (AzrotSv, CpSv", output)
        self.assertRegex(output, r"(?m)^summary: rux-rr 0 calls; status received: rux 0 samples, DDS 0 samples; "
                                 r"3 failures$")


if __name__ == "__main__":
    unittest.main()

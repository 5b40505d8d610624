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
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RUNNER = os.path.join(ROOT, "examples", "run_example.py")
PR_SET_CHILD_SUBREAPER = 36
INTERPRETER = None  # of the Python part
_scratch = None

SUMMARIES = {
    "dome": r"rux-rr (\d+) calls served; status published: rux (\d+) samples, DDS (\d+) samples",
    "python": r"measurements received: DDS (\d+) samples, OPC UA (\d+) samples",
    "measurements": r"measurements published: DDS (\d+) samples, OPC UA (\d+) samples",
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
    """One run of the example; `interrupt_when` names an output line after which it is interrupted."""

    def __init__(self, environment=None, interrupt_when=None):
        env = {**os.environ, "PYTHON": INTERPRETER, **(environment or {})}
        process = subprocess.Popen([sys.executable, RUNNER, os.environ["EXAMPLE_BUILD"]], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, env=env)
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


class Example(unittest.TestCase):
    def tearDown(self):
        self.assertEqual(leftovers(), [])

    def test_every_part_runs_and_the_figures_agree(self):
        run = Run()
        self.assertEqual(run.status, 0, run.output)
        self.assertRegex(run.output, r"(?m)^== summary: 5 parts in [\d.]+ s ==$")
        self.assertRegex(run.output, r"(?m)^opcua-server +ok +node-opcua at opc\.ps://127\.0\.0\.1:\d+/test$")
        self.assertEqual(run.lines[-1], "all parts ok")

        served, rux_sent, dds_sent = run.summary("dome")
        calls, rux_received, dds_received, failures = run.summary("operator")
        self.assertEqual(failures, 0)
        self.assertGreaterEqual(calls, 20)
        self.assertEqual(served, calls)  # every call reached the dome once, refusals included
        # Eight records over each transport, ten times a second: the operator sees most of them.
        self.assertGreater(rux_received, 8 * 20)
        self.assertGreater(dds_received, 8 * 20)
        self.assertLessEqual(rux_received, rux_sent)
        self.assertLessEqual(dds_received, dds_sent)

        dds_published, opc_ua_published = run.summary("measurements")
        dds_measured, opc_ua_measured = run.summary("python")
        self.assertGreater(dds_measured, 4 * 10)
        self.assertGreater(opc_ua_measured, 4 * 10)
        self.assertLessEqual(dds_measured, dds_published)
        self.assertLessEqual(opc_ua_measured, opc_ua_published)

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


if __name__ == "__main__":
    unittest.main()

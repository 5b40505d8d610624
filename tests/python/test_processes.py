"""Python against a C++ process of the same transport, and the interpreter's exit while library
threads are calling Python."""

import os
import signal
import subprocess
import sys
import textwrap
import threading
import unittest

from ModPyrec import Pyrec
from support import FACTORY, NO_QOS, Peer, free_port, new_probe, publish_until, rux_uri, wait_until


class CrossProcess(unittest.TestCase):
    def test_python_receives_from_a_cpp_publisher(self):
        with Peer("publish", "/from_cpp") as peer:
            port = peer.line("READY")[1]
            subscriber = Pyrec.Probe.staticGetSubscriber(FACTORY, f"rux.ps://127.0.0.1:{port}/from_cpp", NO_QOS, {})
            totals = set()
            lock = threading.Lock()

            def received(sub, event):
                with lock:
                    totals.add(event.data.getTotal())

            subscription = Pyrec.Probe.staticSubscribeAsync(subscriber, Pyrec.Probe.staticGetDataEventFilter(), received)
            self.assertTrue(wait_until(lambda: len(totals) >= 20, timeout=30))
            subscription.close()
            subscriber.close()
            self.assertEqual(peer.finish(), 0)
        latest = sorted(totals)
        self.assertEqual(latest[-1] - latest[0] + 1, len(latest))  # consecutive: none lost between

    def test_a_cpp_subscriber_receives_from_python(self):
        uri = rux_uri("from_python")
        publisher = Pyrec.Probe.staticGetPublisher(FACTORY, uri, NO_QOS, {})
        with Peer("count", uri, 50) as peer:
            peer.line("SUBSCRIBED")
            sample = new_probe(flag=True, count=1, level=0.25)
            total = 0

            def publish_next():
                nonlocal total
                sample.setTotal(total)
                total += 1
                publisher.publish(sample, 1.0)
                return peer.process.poll() is not None

            # The peer ends by itself once total 49 arrived.
            self.assertTrue(wait_until(publish_next, timeout=30, interval=0.002))
            self.assertEqual(peer.finish(), 0)
            received = peer.line("RECEIVED")
        self.assertGreater(int(received[2]), 0)
        publisher.close()


EXIT_SCRIPT = """
import sys, threading
sys.path[:0] = {path!r}
from ModPyrec import Pyrec
from support import FACTORY, NO_QOS, Pair, new_probe, publish_until

pair = Pair("exit")
calls = []
def slow(sub, event):
    calls.append(1)
    sum(range(2000))
subscription = Pyrec.Probe.staticSubscribeAsync(pair.subscriber, Pyrec.Probe.staticGetDataEventFilter(), slow)
publish_until(pair.publisher, new_probe(total=1), lambda: len(calls) > 3)
stop = threading.Event()
def flood():
    sample = new_probe(total=2)
    while not stop.is_set():
        pair.publisher.publish(sample, 0.0)
threading.Thread(target=flood, daemon=True).start()
{ending}
"""


# Daemon threads whose calls into the layer fail, again and again, while the interpreter exits: each
# failure leaves a call that let the interpreter lock go by an exception. {ending} names what fails.
FAILING_SCRIPT = """
import datetime, sys, threading, time
sys.path[:0] = {path!r}
import pycorlacpp
from support import Pair, new_probe

pair = Pair("failing")
sample = new_probe(total=1)

def publish():
    while True:
        try:
            pair.publisher.publish(sample, 0.0)
        except pycorlacpp.CorlaException:
            pass

def poll():
    while True:
        try:
            pair.subscriber.poll(1, datetime.timedelta(milliseconds=-1))
        except pycorlacpp.CorlaException:
            pass

{ending}
"""

FAILING_ENDINGS = {
    "publish on a closed publisher": """
pair.publisher.close()
for _ in range(6):
    threading.Thread(target=publish, daemon=True).start()
time.sleep(0.05)
""",
    "poll with a negative time-out": """
for _ in range(6):
    threading.Thread(target=poll, daemon=True).start()
time.sleep(0.05)
""",
    "publish after the main thread closed the publisher": """
for _ in range(6):
    threading.Thread(target=publish, daemon=True).start()
time.sleep(0.05)
pair.publisher.close()
""",
}


class InterpreterExit(unittest.TestCase):
    def run_exit(self, ending):
        script = EXIT_SCRIPT.format(path=sys.path, ending=textwrap.dedent(ending))
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                                env=os.environ)
        return result

    def test_exit_while_calls_fail_on_daemon_threads(self):
        # An abort hits a few runs in ten without the mend; the runs go in parallel.
        for name, ending in FAILING_ENDINGS.items():
            script = FAILING_SCRIPT.format(path=sys.path, ending=ending)
            runs = [subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     text=True, env=os.environ) for _ in range(10)]
            for attempt, run in enumerate(runs):
                with self.subTest(name=name, attempt=attempt):
                    _, stderr = run.communicate(timeout=120)
                    # Not an abort. A thread still inside the layer while the main thread destroys
                    # the libraries' statics may crash the exit otherwise (SIGSEGV, a few runs in a
                    # hundred, on the unmended module too): a fault of its own, left to the
                    # libraries' exit.
                    self.assertNotEqual(run.returncode, -signal.SIGABRT, stderr[-2000:])
                    self.assertNotIn("terminate called", stderr)

    def test_exit_while_callbacks_run(self):
        # The subscription, the subscriber and the publisher are still alive and delivering.
        for ending in ("pass", "sys.exit(0)"):
            for attempt in range(5):
                with self.subTest(ending=ending, attempt=attempt):
                    result = self.run_exit(ending)
                    self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                    self.assertNotIn("terminate", result.stderr)


# Waits of the main thread, each ended by a SIGINT sent a moment after it began: prints, per wait,
# how long after the signal the KeyboardInterrupt came, or that the wait ended without one.
INTERRUPT_SCRIPT = """
import os, signal, sys, threading, time
sys.path[:0] = {path!r}
from ModPyrec import Pyrec
from support import FACTORY, NO_QOS, Pair, new_probe, publish_until

pair = Pair("interrupted")
mrv = Pyrec.Probe.staticGetMrvSubscriber(FACTORY, pair.uri, NO_QOS, {{}})
any_event = Pyrec.Probe.staticGetDataEventFilter()

def interrupted(name, wait):
    sent = []
    timer = threading.Timer(0.2, lambda: (sent.append(time.monotonic()), os.kill(os.getpid(), signal.SIGINT)))
    timer.start()
    try:
        wait()
    except KeyboardInterrupt:
        print(name, "%.3f" % (time.monotonic() - sent[0]), flush=True)
    else:
        print(name, "not-interrupted", flush=True)
    timer.join()

interrupted("readDataEvents", lambda: pair.subscriber.readDataEvents(any_event, 1, 10.0))
interrupted("readDataEvents-no-count", lambda: pair.subscriber.readDataEvents(any_event, 0, 10.0))
interrupted("poll", lambda: pair.subscriber.poll(1, 10.0))
interrupted("readMostRecent", lambda: mrv.readMostRecent(10.0))

# A KeyboardInterrupt raised by a callback that poll runs ends the poll.
def callback(sub, event):
    raise KeyboardInterrupt
subscription = Pyrec.Probe.staticSubscribe(pair.subscriber, any_event, callback)
outcome = "not-interrupted"
try:
    publish_until(pair.publisher, new_probe(total=1), lambda: pair.subscriber.poll(10, 0.1) and False)
except KeyboardInterrupt:
    outcome = "0"
print("callback", outcome, flush=True)
subscription.close()
"""


class Interrupts(unittest.TestCase):
    def test_ctrl_c_ends_a_wait_of_the_main_thread(self):
        script = INTERRUPT_SCRIPT.format(path=sys.path)
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                                env=os.environ)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        lines = dict(line.split() for line in result.stdout.splitlines())
        self.assertEqual(set(lines), {"readDataEvents", "readDataEvents-no-count", "poll", "readMostRecent",
                                      "callback"}, result.stdout)
        for wait, after in lines.items():
            with self.subTest(wait=wait):
                self.assertNotEqual(after, "not-interrupted")
                # Within the slice of 50 ms the waits are made of; the bound leaves room for a loaded
                # machine while a wait that is not interrupted lasts 10 s.
                self.assertLess(float(after), 1.5)


if __name__ == "__main__":
    unittest.main()

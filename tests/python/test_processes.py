"""Python against a C++ process of the same transport, and the interpreter's exit while library
threads are calling Python."""

import os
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


class InterpreterExit(unittest.TestCase):
    def run_exit(self, ending):
        script = EXIT_SCRIPT.format(path=sys.path, ending=textwrap.dedent(ending))
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120,
                                env=os.environ)
        return result

    def test_exit_while_callbacks_run(self):
        # The subscription, the subscriber and the publisher are still alive and delivering.
        for ending in ("pass", "sys.exit(0)"):
            for attempt in range(5):
                with self.subTest(ending=ending, attempt=attempt):
                    result = self.run_exit(ending)
                    self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                    self.assertNotIn("terminate", result.stderr)


if __name__ == "__main__":
    unittest.main()

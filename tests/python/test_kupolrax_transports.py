"""ModKupolrax end to end: a C++ process publishes kupolrax records over DDS and over OPC UA (through
a node-opcua server), Python subscribes and publishes back. Each case is skipped while the
transport's binding of the records is not built."""

import datetime
import gc
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import pycorlacpp
from ModKupolrax import Kupolrax
from support import Peer, wait_until

FACTORY = pycorlacpp.TevraFactory()
NO_QOS = pycorlacpp.QoSList()
HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tools", "opcua-server")


def binding(word):
    library = os.path.join(os.path.dirname(pycorlacpp.__file__), f"libcorla-{word}-kupolrax.so")
    return os.path.exists(library)


def record_elevation(event, elevations):
    """Keeps the Elevation of a data event; a not-alive event (the connection to the peer or server
    dropped) has no data."""
    if event.hasValidData():
        elevations.append(event.data.getElevation())


def dds_uri(topic):
    return f"dds.ps://0/{topic}_{os.getpid()}"


# A program of WsMeasurements on one URI, run by a fresh interpreter: {body} follows the set-up.
SCRIPT = """
import sys, threading, time
sys.path[:0] = {path!r}
import pycorlacpp
from ModKupolrax import Kupolrax
from support import wait_until
W = Kupolrax.WsMeasurements
FACTORY = pycorlacpp.TevraFactory()
NO_QOS = pycorlacpp.QoSList()
URI, PROPERTIES = {uri!r}, {properties!r}
ANY = W.staticGetDataEventFilter()
{body}
"""

# Deliveries in this process: a publisher floods the subscriber's topic from a thread of its own.
FLOOD = """
publisher = W.staticGetPublisher(FACTORY, URI, NO_QOS, PROPERTIES)
subscriber = W.staticGetSubscriber(FACTORY, URI, NO_QOS, PROPERTIES)
sample = publisher.createDataEntity()
stop = threading.Event()
def flood():
    elevation = 0.0
    while not stop.is_set():
        elevation += 1.0  # OPC UA reports a node only when its value changes
        sample.setElevation(elevation)
        try:
            publisher.publish(sample, 1.0)
        except Exception:
            pass  # a write the server did not confirm in time, or the publisher closed at exit
"""

EXIT = FLOOD + """
calls = []
def slow(sub, event):
    calls.append(1)
    sum(range(2000))
subscription = W.staticSubscribeAsync(subscriber, ANY, slow)
threading.Thread(target=flood, daemon=True).start()
if not wait_until(lambda: len(calls) > 3, timeout=60):
    sys.exit("nothing delivered")
{ending}
"""

CHURN = FLOOD + """
calls = []
flooding = threading.Thread(target=flood)
flooding.start()
try:
    for n in range(60):
        subscription = W.staticSubscribeAsync(subscriber, ANY, lambda sub, event: calls.append(1))
        if n % 2:
            subscription.close()
        del subscription  # destroyed without closing first every other time
    before = len(calls)
    last = W.staticSubscribeAsync(subscriber, ANY, lambda sub, event: calls.append(1))
    delivered = wait_until(lambda: len(calls) > before, timeout=60)
    last.close()
finally:
    stop.set()
    flooding.join(60)
print("DONE" if delivered and not flooding.is_alive() else "STUCK", flush=True)
"""

# Another process publishes into an asynchronous subscription while this one makes and closes
# entities of the same topic.
FACTORIES = """
subscriber = W.staticGetSubscriber(FACTORY, URI, NO_QOS, PROPERTIES)
calls = []
subscription = W.staticSubscribeAsync(subscriber, ANY, lambda sub, event: calls.append(1))
if not wait_until(lambda: len(calls) > 3, timeout=60):
    sys.exit("nothing delivered")
for _ in range(100):
    publisher = W.staticGetPublisher(FACTORY, URI, NO_QOS, PROPERTIES)
    try:
        publisher.createInstancePublisher(publisher.createDataEntity()).close()
    except pycorlacpp.IllegalStateException:
        pass  # the records have no key: DDS makes no instance of them
    publisher.close()
    W.staticGetSubscriber(FACTORY, URI, NO_QOS, PROPERTIES).close()
    W.staticGetMrvSubscriber(FACTORY, URI, NO_QOS, PROPERTIES).close()
subscription.close()
print("DONE", flush=True)
"""


def run_script(uri, properties, body, timeout=120):
    """Runs SCRIPT with `body`; a hang is killed after `timeout` seconds and reported as such."""
    script = SCRIPT.format(path=sys.path, uri=uri, properties=properties, body=body)
    try:
        return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout,
                              env=os.environ)
    except subprocess.TimeoutExpired as expired:
        raise AssertionError(f"hung for {timeout} s; printed {expired.stdout!r}") from None


class KupolraxPeer(Peer):
    def __init__(self, uri):
        Peer.__init__(self, uri, program=os.environ["KUPOLRAX_PEER"])


class NodeOpcUaServer:
    def __enter__(self):
        node = shutil.which("node")
        if not node or not os.path.isdir(os.path.join(SERVER, "node_modules", "node-opcua")):
            raise unittest.SkipTest("node-opcua is not installed (tools/setup.sh)")
        self.directory = tempfile.TemporaryDirectory()
        self.log = open(os.path.join(self.directory.name, "server.log"), "w+")
        # The sanitizer runtime preloaded into this interpreter is not for node: it makes node two
        # to three times slower, with stalls of over a second under load.
        environment = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        self.process = subprocess.Popen([node, "server.js", "--pki", os.path.join(self.directory.name, "pki"),
                                         "--port", "0"], cwd=SERVER, stdin=subprocess.PIPE, stdout=self.log,
                                        stderr=subprocess.STDOUT, env=environment)
        ready = []

        def started():
            self.log.seek(0)
            ready.extend(line.split()[1] for line in self.log if line.startswith("READY"))
            return ready or self.process.poll() is not None

        wait_until(started, timeout=120, interval=0.1)
        if not ready:
            self.log.seek(0)
            printed = self.log.read()
            self.__exit__()
            raise RuntimeError("the OPC UA test server did not start; it printed:\n" + printed)
        self.port = int(ready[0])
        return self

    def __exit__(self, *_):
        self.process.stdin.close()  # the server ends when its stdin closes
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.log.close()
        self.directory.cleanup()


class EndToEnd(unittest.TestCase):
    def receive_from_cpp(self, uri, properties):
        with KupolraxPeer(uri) as peer:
            started = peer.line("READY", "FAILED", timeout=90)  # the peer gives up after 60 s
            if started[0] == "FAILED" and "not found" in " ".join(started):
                self.skipTest("the transport's binding of kupolrax has no publisher yet: " + " ".join(started[1:]))
            self.assertEqual(started, ["READY"])
            subscriber = Kupolrax.WsMeasurements.staticGetSubscriber(FACTORY, uri, NO_QOS, properties)
            elevations = []
            # What the callback compares the subscriber it is handed with; what it keeps of it.
            seen = {"expected": subscriber, "identical": [], "keep": False, "kept": None}

            def received(sub, event):
                if seen["expected"] is not None:
                    seen["identical"].append(sub is seen["expected"])
                if seen["keep"]:
                    seen["kept"] = sub
                record_elevation(event, elevations)

            subscription = Kupolrax.WsMeasurements.staticSubscribeAsync(
                subscriber, Kupolrax.WsMeasurements.staticGetDataEventFilter(), received)
            self.assertTrue(wait_until(lambda: len(elevations) >= 3, timeout=60), (elevations, peer.lines))
            self.assertEqual(set(seen["identical"]), {True})  # the object that subscribed
            # The open subscription keeps its subscriber delivering when Python drops it.
            seen["expected"] = None
            del subscriber
            gc.collect()
            arrived = len(elevations)
            self.assertTrue(wait_until(lambda: len(elevations) >= arrived + 3, timeout=60), elevations)
            seen["keep"] = True
            self.assertTrue(wait_until(lambda: seen["kept"] is not None, timeout=60))
            subscriber = seen["kept"]
            subscription.close()
            self.assertEqual(peer.finish(), 0)
        self.assertTrue(all(e >= 1.0 and e == int(e) for e in elevations))
        # And back: Python publishes, Python's subscriber on the same URI reads it by poll.
        publisher = Kupolrax.WsMeasurements.staticGetPublisher(FACTORY, pycorlacpp.Uri(uri), NO_QOS, properties)
        record = publisher.createDataEntity()
        record.setElevation(-2.5)
        seen = []
        polled = Kupolrax.WsMeasurements.staticSubscribe(subscriber, Kupolrax.WsMeasurements.staticGetDataEventFilter(),
                                                         lambda sub, event: record_elevation(event, seen))

        def publish_and_poll():
            try:
                publisher.publish(record, datetime.timedelta(seconds=1))
            except pycorlacpp.TimeoutException:
                pass  # a slow server: the next round publishes again
            subscriber.poll(10, 0.1)
            return -2.5 in seen

        self.assertTrue(wait_until(publish_and_poll, timeout=60), seen)
        polled.close()
        publisher.close()
        subscriber.close()

    def test_over_dds(self):
        if not binding("dds"):
            self.skipTest("no DDS binding of kupolrax")
        self.receive_from_cpp("dds.ps://0/python_ws_measurements", {})

    def test_over_opc_ua(self):
        if not binding("opcua"):
            self.skipTest("no OPC UA binding of kupolrax")
        with NodeOpcUaServer() as server:
            uri = f"opc.ps://127.0.0.1:{server.port}/test?ns=1;s=Double.0"
            self.receive_from_cpp(uri, {"opc.ps.pollingPeriodMs": "0"})
            self.lifecycle(uri, {"opc.ps.pollingPeriodMs": "0"})

    def test_lifecycle_over_dds(self):
        if not binding("dds"):
            self.skipTest("no DDS binding of kupolrax")
        self.lifecycle(dds_uri("python_lifecycle"), {})

    def lifecycle(self, uri, properties):
        """Subscribing and closing while callbacks run; the interpreter's exit while they run."""
        result = run_script(uri, properties, CHURN)
        self.assertEqual((result.returncode, result.stdout.split()[-1:]), (0, ["DONE"]), result.stderr[-2000:])
        for ending in ("pass", "sys.exit(0)"):
            for attempt in range(3):
                with self.subTest(ending=ending, attempt=attempt):
                    result = run_script(uri, properties, EXIT.format(ending=ending))
                    self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                    self.assertNotIn("terminate", result.stderr)

    def test_factories_while_a_dds_callback_runs(self):
        if not binding("dds"):
            self.skipTest("no DDS binding of kupolrax")
        uri = dds_uri("python_factories")
        with KupolraxPeer(uri) as peer:
            self.assertEqual(peer.line("READY", "FAILED", timeout=90), ["READY"])
            result = run_script(uri, {}, FACTORIES, timeout=60)
            self.assertEqual((result.returncode, result.stdout.split()[-1:]), (0, ["DONE"]), result.stderr[-2000:])
            self.assertEqual(peer.finish(), 0)


if __name__ == "__main__":
    unittest.main()

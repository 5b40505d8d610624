"""ModKupolrax end to end: a C++ process publishes kupolrax records over DDS and over OPC UA (through
a node-opcua server), Python subscribes and publishes back. Each case is skipped while the
transport's binding of the records is not built."""

import datetime
import os
import shutil
import subprocess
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
            subscription = Kupolrax.WsMeasurements.staticSubscribeAsync(
                subscriber, Kupolrax.WsMeasurements.staticGetDataEventFilter(),
                lambda sub, event: record_elevation(event, elevations))
            self.assertTrue(wait_until(lambda: len(elevations) >= 3, timeout=60), (elevations, peer.lines))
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


if __name__ == "__main__":
    unittest.main()

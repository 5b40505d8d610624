"""Shared pieces of the Python module's tests: the modules, fresh rux endpoints, bounded waits and
the C++ peer process."""

import os
import socket
import subprocess
import threading
import time

import pycorlacpp
import ModPyrec
from ModPyrec import Pyrec

FACTORY = pycorlacpp.TevraFactory()
NO_QOS = pycorlacpp.QoSList()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def rux_uri(topic, port=None):
    return f"rux.ps://127.0.0.1:{port or free_port()}/{topic}"


def corla():
    return FACTORY.getCorla("rux.ps://127.0.0.1:1/any")


def new_probe(**values):
    """A Probe with every member set: the rux entity sends only the members that were set, and its
    subscriber refuses a sample without all of them."""
    probe = Pyrec.Probe.staticCreateDataEntity(corla())
    for name, value in dict(dict(flag=False, count=0, total=0, level=0.0), **values).items():
        getattr(probe, "set" + name[0].upper() + name[1:])(value)
    return probe


def wait_until(predicate, timeout=10.0, interval=0.005):
    """True once predicate() holds, False when `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return predicate()


def publish_until(publisher, sample, predicate, timeout=10.0):
    """Publishes `sample` again and again until predicate() holds (a subscriber joins a moment
    after it connects); bounded."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        publisher.publish(sample, 1.0)
        if predicate():
            return True
        time.sleep(0.005)
    return predicate()


class Pair:
    """A publisher and a subscriber of Probe samples on a fresh endpoint."""

    def __init__(self, topic="probe", properties=None):
        self.uri = rux_uri(topic)
        self.publisher = Pyrec.Probe.staticGetPublisher(FACTORY, self.uri, NO_QOS, properties or {})
        self.subscriber = Pyrec.Probe.staticGetSubscriber(FACTORY, self.uri, NO_QOS, properties or {})

    def close(self):
        self.subscriber.close()
        self.publisher.close()


class Peer:
    """A C++ peer process (pyrec_peer unless named): started with its arguments, ended by closing its
    stdin."""

    def __init__(self, *arguments, program=None):
        self.process = subprocess.Popen([program or os.environ["PYREC_PEER"], *map(str, arguments)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = []
        self._arrived = threading.Condition()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            with self._arrived:
                self.lines.append(line.split())
                self._arrived.notify_all()

    def line(self, *words, timeout=20.0):
        """The first output line that starts with one of `words`, as its words; bounded."""
        with self._arrived:
            self._arrived.wait_for(lambda: any(l and l[0] in words for l in self.lines), timeout)
            for line in self.lines:
                if line and line[0] in words:
                    return line
        raise AssertionError(f"peer printed no {' or '.join(words)} line; printed {self.lines}")

    def finish(self, timeout=20.0):
        self.process.stdin.close()
        self.process.wait(timeout)
        self._reader.join(timeout)
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *_):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self._reader.join(10)
        self.process.stdout.close()
        if not self.process.stdin.closed:
            self.process.stdin.close()

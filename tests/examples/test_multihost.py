"""The main job across three hosts: network namespaces dome, operator and measurements, joined by a
bridge (in a fourth namespace, so that nothing is added to this machine's own network), each with one
address and loopback without its addresses, so that nothing can pass over loopback unnoticed. The
dome runs dome_sim; the measurements host runs the OPC UA server and measurement_publisher; the
operator host runs dome_operator and measurements.py, which see everything only across the bridge.
Needs root and `ip netns`; skipped with the reason where the machine refuses them."""

import os
import re
import shutil
import subprocess
import time
import unittest

import test_example as example  # its runner and its checks of the figures

HOSTS = {"dome": "192.0.2.11", "operator": "192.0.2.12", "measurements": "192.0.2.13"}
PLACES = {"dome": "dome", "operator": "operator", "python": "operator", "measurements": "measurements",
          "opcua-server": "measurements"}


def ip(*arguments):
    """Runs ip with `arguments`: (exit status, what it printed)."""
    done = subprocess.run(["ip", *arguments], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout.strip()


class ThreeHosts:
    """The namespaces and links, named after this process; removed with everything in them."""

    def __init__(self):
        suffix = str(os.getpid())
        self.switch = f"corla-mh-switch-{suffix}"
        self.namespace = {host: f"corla-mh-{host}-{suffix}" for host in HOSTS}
        self.created = []

    def create(self):
        """None when made; the reason when the machine refuses network namespaces."""
        if shutil.which("ip") is None:
            return "the ip command (iproute2) is missing"
        status, output = ip("netns", "add", self.switch)
        if status != 0:
            return f"this machine refuses `ip netns add`: {output}"
        self.created.append(self.switch)
        self.step("-n", self.switch, "link", "add", "bridge", "type", "bridge")
        self.step("-n", self.switch, "link", "set", "bridge", "up")
        for index, (host, address) in enumerate(HOSTS.items()):
            namespace, link, port = self.namespace[host], f"mh{index}h{os.getpid()}", f"mh{index}s{os.getpid()}"
            self.step("netns", "add", namespace)
            self.created.append(namespace)
            self.step("link", "add", link, "netns", namespace, "type", "veth", "peer", "name", port, "netns",
                      self.switch)
            self.step("-n", self.switch, "link", "set", port, "master", "bridge", "up")
            self.step("-n", namespace, "addr", "add", f"{address}/24", "dev", link)
            self.step("-n", namespace, "link", "set", link, "up")
            # Loopback up (a host reaches its own address over it) but without 127.0.0.1 or ::1.
            self.step("-n", namespace, "link", "set", "lo", "up")
            self.step("-n", namespace, "addr", "flush", "dev", "lo")
            self.wait_for_carrier(namespace, link)
        return None

    def step(self, *arguments):
        status, output = ip(*arguments)
        if status != 0:
            raise AssertionError(f"ip {' '.join(arguments)}: {output}")

    def wait_for_carrier(self, namespace, link):
        until = time.monotonic() + 10
        while "state UP" not in ip("-n", namespace, "link", "show", "dev", link)[1]:
            if time.monotonic() > until:
                raise AssertionError(f"the link {link} in {namespace} did not come up")
            time.sleep(0.01)

    def remove(self):
        for namespace in reversed(self.created):
            ip("netns", "del", namespace)


def setUpModule():
    example.setUpModule()


def tearDownModule():
    example.tearDownModule()


class MainJobAcrossThreeHosts(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("three hosts need root to create network namespaces")
        self.hosts = ThreeHosts()
        self.addCleanup(self.hosts.remove)
        refused = self.hosts.create()
        if refused:
            self.skipTest(refused)

    def tearDown(self):
        self.assertEqual(example.leftovers(), [])

    def test_every_part_reaches_the_others_across_the_bridge(self):
        for namespace in self.hosts.namespace.values():
            status, output = ip("-n", namespace, "addr", "show", "dev", "lo")
            self.assertNotIn("inet", output, "loopback still has an address")
        options = []
        for part, host in PLACES.items():
            options += ["--place", f"{part}={HOSTS[host]}@{self.hosts.namespace[host]}"]
        run = example.Run(options=options)
        self.assertEqual(run.status, 0, run.output)
        self.assertRegex(run.output, r"(?m)^opcua-server +ok +node-opcua at opc\.ps://192\.0\.2\.13:\d+/test$")
        self.assertRegex(run.output, r"(?m)^dome +\| dome ready: rux\.rr://192\.0\.2\.11:\d+ rux\.ps://192\.0\.2\.11:\d+ ")
        example.check_figures(self, run)
        self.assertNotRegex(run.output, re.escape("127.0.0.1"))


if __name__ == "__main__":
    unittest.main()

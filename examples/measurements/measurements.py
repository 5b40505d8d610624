"""Subscribes to the dome's measurements, kupolrax records, over DDS and from an OPC UA server
through the Python module ModKupolrax, and prints the latest of each every two seconds.

    measurements.py [options] <DDS URI> <OPC UA server URI>
    measurements.py dds.ps://12/dome opc.ps://127.0.0.1:4840/test
    measurements.py --dds-interfaces 192.0.2.12 --dds-peers 192.0.2.13 dds.ps://12/dome opc.ps://192.0.2.13:4840/test

Needs CPython 3.12 with ModKupolrax and pycorlacpp on its path (the build's lib folder). Prints
"subscribed" once it listens, runs until its standard input closes, then prints a summary line; its
exit status is 1 when a record did not arrive over each transport.
"""

import argparse
import os
import select
import sys
import threading

# Each record with the OPC UA nodes of its members (as measurement_publisher writes them) and how it
# is shown.
RECORDS = {
    "ThMeasurements": ("ns=1;s=Double.0", lambda r: f"{r.getTh_Feedback_Temperature():.2f} C"),
    "WsMeasurements": ("ns=1;s=Double.1", lambda r: f"elevation {r.getElevation():.1f} deg"),
    "LmMeasurements": ("ns=1;s=UInt16.0", lambda r: f"lamp 00 {'on' if r.getLamp00_status() else 'off'}"),
    "DsdMeasurements": ("ns=1;s=Boolean.0", lambda r: f"doors {'open' if r.getDsd_Feedback_DoorsOpen() else 'shut'}"),
}
# OPC UA subscribers monitor the nodes (no polling): the server reports each change. main() adds the
# DDS participant settings given on the command line.
PROPERTIES = {"DDS": {}, "OPC UA": {"opc.ps.pollingPeriodMs": "0"}}
# Options and the DDS transport properties they set.
DDS_OPTIONS = {
    "--dds-interfaces": ("dds.participant.interfaces", "ADDRESSES",
                         "local IPv4 addresses DDS uses, comma-separated (the stand-in's default: 127.0.0.1)"),
    "--dds-peers": ("dds.participant.initial_peers", "PEERS",
                    'DDS discovery peers, "address" or "address:port", comma-separated (the interfaces themselves '
                    'are always added)'),
    "--dds-multicast": ("dds.participant.multicast", None, "discover DDS peers by the standard multicast group as well"),
    "--dds-profile-file": ("dds.qos.profile.file", "FILE", "an XML file of DDS QoS profiles to load"),
    "--dds-profile-library": ("dds.qos.profile.library", "NAME",
                              "the profile library of the DDS entities and participant"),
}


class Received:
    """The number and the latest text of each record from each transport; filled on the transports' threads."""

    def __init__(self):
        self._lock = threading.Lock()
        self.count = {(transport, record): 0 for transport in PROPERTIES for record in RECORDS}
        self.latest = {}

    def callback(self, transport, record):
        show = RECORDS[record][1]

        def arrived(subscriber, event):
            if event.hasValidData():
                text = show(event.data)
                with self._lock:
                    self.count[transport, record] += 1
                    self.latest[transport, record] = text
        return arrived

    def line(self, transport):
        with self._lock:
            texts = [self.latest.get((transport, record), "-") for record in RECORDS]
            total = sum(self.count[transport, record] for record in RECORDS)
        return f"over {transport + ':':8} " + ", ".join(texts) + f" ({total} records)"

    def total(self, transport):
        with self._lock:
            return sum(self.count[transport, record] for record in RECORDS)


def uris(dds, opc_ua, record):
    return {"DDS": f"{dds}/{record}", "OPC UA": f"{opc_ua}?{RECORDS[record][0]}"}


def input_closed_within(seconds):
    """Whether the standard input closed within `seconds`; lines that arrive are ignored."""
    ready, _, _ = select.select([sys.stdin], [], [], seconds)
    return bool(ready) and os.read(sys.stdin.fileno(), 256) == b""


def main(dds, opc_ua):
    import pycorlacpp
    from ModKupolrax import Kupolrax

    factory = pycorlacpp.TevraFactory()
    received = Received()
    subscribers, subscriptions = [], []
    try:
        for record in RECORDS:
            cls = getattr(Kupolrax, record)
            for transport, uri in uris(dds, opc_ua, record).items():
                # A transport that cannot be reached does not stop the other; the records it did not
                # bring fail the run at the end.
                try:
                    subscriber = cls.staticGetSubscriber(factory, uri, pycorlacpp.QoSList(), PROPERTIES[transport])
                except Exception as e:  # the binding's errors come as several exception types
                    print(f"FAILED: no subscriber at {uri}: {e}", flush=True)
                    continue
                subscribers.append(subscriber)
                subscriptions.append(cls.staticSubscribeAsync(subscriber, cls.staticGetDataEventFilter(),
                                                              received.callback(transport, record)))
        print("subscribed to", ", ".join(RECORDS), "over DDS and OPC UA", flush=True)
        while not input_closed_within(2.0):
            for transport in PROPERTIES:
                print(received.line(transport), flush=True)
    finally:
        for subscription in subscriptions:
            subscription.close()
        for subscriber in subscribers:
            subscriber.close()

    missing = [f"{record} over {transport}" for (transport, record), n in received.count.items() if n == 0]
    if missing:
        print("FAILED: nothing received of", ", ".join(missing))
    print(f"summary: measurements received: DDS {received.total('DDS')} samples, "
          f"OPC UA {received.total('OPC UA')} samples; {len(missing)} failures", flush=True)
    return 1 if missing else 0


def arguments(argv):
    parser = argparse.ArgumentParser(
        prog="measurements.py",
        description="Subscribes to the kupolrax measurements over DDS and from an OPC UA server and prints the latest "
                    "of each every two seconds, until its standard input closes; then prints a summary line.")
    parser.add_argument("dds", metavar="<DDS URI>", help="the DDS base URI; records come from <URI>/<record>")
    parser.add_argument("opc_ua", metavar="<OPC UA server URI>", help="opc.ps://<address>:<port>/<path>")
    for option, (prop, value, text) in DDS_OPTIONS.items():
        if value:
            parser.add_argument(option, metavar=value, help=f"{text} ({prop})")
        else:
            parser.add_argument(option, action="store_const", const="true", help=f"{text} ({prop})")
    parsed = parser.parse_args(argv)
    for option, (prop, _, _) in DDS_OPTIONS.items():
        value = getattr(parsed, option[2:].replace("-", "_"))
        if value is not None:
            PROPERTIES["DDS"][prop] = value
    return parsed


if __name__ == "__main__":
    given = arguments(sys.argv[1:])
    sys.exit(main(given.dds, given.opc_ua))

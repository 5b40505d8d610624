"""Samples per second received by a Python callback against a C++ subscriber on the same publisher,
in the same run.

One C++ process (pyrec_peer publish) publishes a burst of Probe samples over rux as fast as it can;
a C++ subscriber process (pyrec_peer count) and this Python process (an asynchronous subscription
of ModPyrec, whose callable reads one member of each event) both receive it. Each side's rate is
the burst's samples it received over the time from its first to its last callback (a subscriber
that falls behind loses samples at the publisher's socket: the received counts show it). Printed per round, then
the medians and the ratio Python / C++.

    callback_benchmark.py [--samples N] [--rounds N]
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "python"))

from ModPyrec import Pyrec  # noqa: E402
from support import FACTORY, NO_QOS, Peer, wait_until  # noqa: E402


def one_round(samples):
    with Peer("publish", "/bench", samples) as publisher:
        uri = f"rux.ps://127.0.0.1:{publisher.line('READY')[1]}/bench"
        with Peer("count", uri, samples) as cpp:
            cpp.line("SUBSCRIBED")
            subscriber = Pyrec.Probe.staticGetSubscriber(FACTORY, uri, NO_QOS, {})
            state = {"received": 0, "joined": False, "done": False, "previous": -1, "first": 0.0, "last": 0.0}

            def callback(sub, event):
                total = event.data.getTotal()
                if total < 0:
                    state["joined"] = True
                    return
                if total == state["previous"] or state["done"]:
                    return  # the last sample, repeated after the burst
                now = time.perf_counter()
                if state["received"] == 0:
                    state["first"] = now
                state["received"] += 1
                state["previous"] = total
                state["last"] = now
                state["done"] = total == samples - 1

            subscription = Pyrec.Probe.staticSubscribeAsync(subscriber, Pyrec.Probe.staticGetDataEventFilter(), callback)
            if not wait_until(lambda: state["joined"], timeout=20):
                raise RuntimeError("the Python subscriber never joined")
            time.sleep(0.2)  # the C++ subscriber joined long before: it subscribed first
            publisher.process.stdin.write("go\n")
            publisher.process.stdin.flush()
            if not wait_until(lambda: state["done"], timeout=300, interval=0.05):
                raise RuntimeError("the burst's last sample never reached the Python subscriber")
            cpp.finish()
            cpp_line = cpp.line("RECEIVED")
            subscription.close()
            subscriber.close()
        publisher.finish()
    python_rate = state["received"] / max(state["last"] - state["first"], 1e-9)
    cpp_rate = int(cpp_line[1]) / max(float(cpp_line[3]), 1e-9)
    return state["received"], python_rate, int(cpp_line[1]), cpp_rate


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--samples", type=int, default=200000)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    python_rates, cpp_rates = [], []
    print(f"{args.samples} samples per round; received (of them) and samples per second")
    for number in range(1, args.rounds + 1):
        py_received, py_rate, cpp_received, cpp_rate = one_round(args.samples)
        python_rates.append(py_rate)
        cpp_rates.append(cpp_rate)
        print(f"round {number}: Python {py_received} at {py_rate:,.0f}/s   C++ {cpp_received} at {cpp_rate:,.0f}/s   "
              f"ratio {py_rate / cpp_rate:.2f}")
    py_median, cpp_median = statistics.median(python_rates), statistics.median(cpp_rates)
    print(f"median: Python {py_median:,.0f}/s   C++ {cpp_median:,.0f}/s   ratio {py_median / cpp_median:.2f}")


if __name__ == "__main__":
    main()

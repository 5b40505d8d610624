"""Publishing and subscribing from Python over a real transport (rux, in this process): factories,
reads, poll, readDataEvents with filters, callbacks, most-recent values, loans and time-outs."""

import datetime
import threading
import time
import unittest

import pycorlacpp
from pycorlacpp import InstanceEvent, InstanceState
from ModPyrec import Pyrec
from support import FACTORY, NO_QOS, Pair, new_probe, publish_until, rux_uri, wait_until


class Factories(unittest.TestCase):
    def test_uri_as_text_or_object_reaches_the_same_topic(self):
        uri = rux_uri("factories")
        publisher = Pyrec.Probe.staticGetPublisher(FACTORY, pycorlacpp.Uri(uri), NO_QOS, {})
        subscriber = Pyrec.Probe.staticGetSubscriber(FACTORY, uri, NO_QOS, {})
        self.assertIsInstance(publisher, Pyrec.ProbePublisher)
        self.assertIsInstance(subscriber, Pyrec.ProbeSubscriber)
        self.assertTrue(publish_until(publisher, new_probe(total=1), lambda: subscriber.read(0)))
        self.assertIsInstance(Pyrec.Probe.staticGetMrvSubscriber(FACTORY, pycorlacpp.Uri(uri), NO_QOS, {}),
                              Pyrec.ProbeMrvSubscriber)

    def test_publisher_gives_its_transport_and_instance_publishers(self):
        pair = Pair("transport")
        self.assertEqual(pair.publisher.getCorla().getDefaultProperties(), support_corla().getDefaultProperties())
        instance = pair.publisher.createInstancePublisher(new_probe())
        self.assertIs(type(instance), Pyrec.ProbeInstancePublisher)
        for method in ("createDataEntity", "close", "publish", "publishWithTimestamp", "getCorla"):
            self.assertTrue(callable(getattr(instance, method)))
        self.assertTrue(publish_until(instance, new_probe(total=4), lambda: pair.subscriber.read(0)))
        instance.close()
        pair.close()

    def test_bad_arguments_are_refused(self):
        uri = rux_uri("refused")
        with self.assertRaises(TypeError):
            Pyrec.Probe.staticGetPublisher(FACTORY, uri, [], {})  # a Python list is not the QoS list
        with self.assertRaises(TypeError):
            Pyrec.Probe.staticGetPublisher(None, uri, NO_QOS, {})
        with self.assertRaises(pycorlacpp.CorlaException):
            Pyrec.Probe.staticGetPublisher(FACTORY, "nosuch.ps://127.0.0.1:1/x", NO_QOS, {})


def support_corla():
    from support import corla
    return corla()


class Reading(unittest.TestCase):
    def setUp(self):
        self.pair = Pair("reading")

    def tearDown(self):
        self.pair.close()

    def test_read_takes_the_samples(self):
        sample = new_probe(flag=True, count=2, total=3, level=4.5)
        got = []
        self.assertTrue(publish_until(self.pair.publisher, sample, lambda: got.extend(self.pair.subscriber.read(0)) or got))
        self.assertTrue(all(isinstance(r, Pyrec.Probe) for r in got))
        self.assertEqual((got[0].getFlag(), got[0].getCount(), got[0].getTotal(), got[0].getLevel()), (True, 2, 3, 4.5))
        # Repeats published before the first arrived may still be on their way; samples arrive in
        # order, so once a last one is read they are read too.
        self.pair.publisher.publish(new_probe(total=4), 1.0)
        self.assertTrue(wait_until(lambda: any(r.getTotal() == 4 for r in self.pair.subscriber.read(0))))
        self.assertEqual(self.pair.subscriber.read(0), [])  # taken
        with self.assertRaises(TypeError):
            self.pair.subscriber.read(-1)

    def test_read_instance_gives_a_record_or_none(self):
        sample = new_probe(total=3)
        publish_until(self.pair.publisher, sample, lambda: self.pair.subscriber.readDataEvents(
            Pyrec.Probe.staticGetDataEventFilter(), 1, 0.0))
        found = self.pair.subscriber.readInstance(sample)
        self.assertTrue(found is None or isinstance(found, Pyrec.Probe))
        self.assertIs(type(self.pair.subscriber.readInstanceValue(sample, new_probe())), bool)
        with self.assertRaises(TypeError):
            self.pair.subscriber.readInstance(None)

    def test_loaned_read_owns_its_record(self):
        self.assertIsNone(self.pair.subscriber.loanedRead())  # nothing arrived yet
        loans = []
        self.assertTrue(publish_until(self.pair.publisher, new_probe(total=11),
                                      lambda: loans.append(self.pair.subscriber.loanedRead()) or loans[-1]))
        loan = loans[-1]
        self.assertIsInstance(loan, Pyrec.ProbeLoanedDataEntity)
        record = loan.getData()
        self.assertEqual(record.getTotal(), 11)
        loan.close()
        del loan, loans
        self.assertEqual(record.getTotal(), 11)  # still readable: the record is the caller's own

    def test_most_recent_value(self):
        mrv = Pyrec.Probe.staticGetMrvSubscriber(FACTORY, self.pair.uri, NO_QOS, {})
        self.assertTrue(publish_until(self.pair.publisher, new_probe(total=21), lambda: mrv.readMostRecent(0.0)))
        latest = mrv.readMostRecent(datetime.timedelta(milliseconds=100))
        self.assertEqual([r.getTotal() for r in latest], [21])
        mrv.close()


class TimeOuts(unittest.TestCase):
    def test_float_and_timedelta_are_accepted_other_types_refused(self):
        pair = Pair("timeouts")
        sample = new_probe()
        for timeout in (0.5, 0.0, datetime.timedelta(milliseconds=1500), datetime.timedelta(0)):
            pair.publisher.publish(sample, timeout)
        pair.publisher.publishWithTimestamp(1.5, sample, 0.0)
        pair.publisher.publish(sample, datetime.timedelta.max)  # saturates in the transport
        for timeout in (1, None, "1", float("inf"), float("nan"), 1e300):
            with self.subTest(timeout=timeout), self.assertRaises(TypeError):
                pair.publisher.publish(sample, timeout)
        with self.assertRaises(pycorlacpp.CorlaException):
            pair.subscriber.poll(1, datetime.timedelta(milliseconds=-1))
        # Truncated toward zero: less than a millisecond below zero is no time-out at all.
        for timeout in (datetime.timedelta(microseconds=-999), -0.0009):
            self.assertEqual(pair.subscriber.poll(1, timeout), 0)
        pair.close()

    def test_a_wait_lets_other_python_threads_run(self):
        pair = Pair("waiting")
        ticks = []
        worker = threading.Thread(target=lambda: [ticks.append(time.sleep(0.01)) for _ in range(20)])
        worker.start()
        started = time.monotonic()
        pair.subscriber.readDataEvents(Pyrec.Probe.staticGetDataEventFilter(), 1, 0.5)
        self.assertGreaterEqual(time.monotonic() - started, 0.45)
        self.assertGreater(len(ticks), 5)  # ran while readDataEvents waited
        worker.join(10)
        pair.close()


class Filters(unittest.TestCase):
    def test_a_new_filter_matches_everything(self):
        f = Pyrec.Probe.staticGetDataEventFilter()
        self.assertIsNone(f.getInstance())
        self.assertEqual(f.getInstanceState(), InstanceState.ANY_INSTANCE_STATE)
        self.assertEqual(f.getInstanceEvents(), set())

    def test_setters_change_the_filter_and_return_a_separate_copy(self):
        f = Pyrec.Probe.staticGetDataEventFilter()
        instance = new_probe(total=3)
        copy = f.setInstance(instance).setInstanceState(InstanceState.ALIVE)
        self.assertIsInstance(copy, Pyrec.ProbeDataEventFilter)
        self.assertEqual(f.getInstanceState(), InstanceState.ANY_INSTANCE_STATE)  # only the first setter was on f
        self.assertEqual(copy.getInstanceState(), InstanceState.ALIVE)
        self.assertEqual(copy.getInstance().getTotal(), 3)
        copy.setInstanceEvents({InstanceEvent.FIRST_SAMPLE})
        self.assertEqual(f.getInstanceEvents(), set())
        self.assertIsNone(f.setInstance(None).getInstance())
        self.assertIsNone(f.getInstance())

    def test_properties_and_event_sets(self):
        f = Pyrec.Probe.staticGetDataEventFilter()
        f.state = InstanceState.NOT_ALIVE
        f.events = frozenset({InstanceEvent.NEXT_SAMPLE})
        self.assertEqual((f.state, f.events), (InstanceState.NOT_ALIVE, {InstanceEvent.NEXT_SAMPLE}))
        events = f.getInstanceEvents()
        events.add(InstanceEvent.FIRST_SAMPLE)
        self.assertEqual(f.getInstanceEvents(), {InstanceEvent.NEXT_SAMPLE})
        with self.assertRaises(TypeError):
            f.setInstanceEvents([InstanceEvent.FIRST_SAMPLE])

    def test_read_data_events_by_filter(self):
        pair = Pair("events")
        any_event = Pyrec.Probe.staticGetDataEventFilter()
        first_only = Pyrec.Probe.staticGetDataEventFilter().setInstanceEvents({InstanceEvent.FIRST_SAMPLE})
        firsts = []
        self.assertTrue(publish_until(pair.publisher, new_probe(total=1),
                                      lambda: firsts.extend(pair.subscriber.readDataEvents(first_only, 10, 0.0)) or firsts))
        self.assertEqual([e.getInstanceEvent() for e in firsts], [InstanceEvent.FIRST_SAMPLE])
        for total in range(2, 8):
            pair.publisher.publish(new_probe(total=total), 1.0)
        events = pair.subscriber.readDataEvents(any_event, 3, 1.0)
        self.assertTrue(0 < len(events) <= 3)
        self.assertEqual(pair.subscriber.readDataEvents(first_only, 10, 0.0), [])  # none is a first sample
        event = events[0]
        self.assertIsInstance(event, Pyrec.ProbeDataEvent)
        self.assertTrue(event.hasValidData())
        self.assertEqual((event.state, event.event), (InstanceState.ALIVE, InstanceEvent.NEXT_SAMPLE))
        self.assertGreater(event.sourceTimestamp, 1.6e9)
        self.assertEqual(event.getSourceTimestamp(), event.sourceTimestamp)
        self.assertEqual(event.data.getTotal(), event.getData().getTotal())
        pair.close()


class Callbacks(unittest.TestCase):
    def setUp(self):
        self.pair = Pair("callbacks")
        self.any = Pyrec.Probe.staticGetDataEventFilter()

    def tearDown(self):
        self.pair.close()

    def test_polled_subscription_runs_in_poll(self):
        seen = []
        subscription = Pyrec.Probe.staticSubscribe(self.pair.subscriber, self.any,
                                                   lambda sub, event: seen.append((threading.get_ident(), event)))
        self.assertIsInstance(subscription, pycorlacpp.Subscription)
        self.assertTrue(publish_until(self.pair.publisher, new_probe(total=5),
                                      lambda: self.pair.subscriber.poll(10, 0.05) > 0))
        self.assertTrue(seen)
        self.assertTrue(all(thread == threading.get_ident() for thread, _ in seen))
        self.assertEqual(seen[0][1].getData().getTotal(), 5)  # the event outlives its callback
        subscription.close()

    def test_async_events_and_notifier_arrive_on_a_library_thread(self):
        events, notified = [], []
        first = Pyrec.Probe.staticSubscribeAsync(self.pair.subscriber, self.any,
                                                 lambda sub, event: events.append((threading.get_ident(), event)))
        sub2 = Pyrec.Probe.staticGetSubscriber(FACTORY, self.pair.uri, NO_QOS, {})
        second = Pyrec.Probe.staticSubscribeAsyncNotifier(sub2, self.any, lambda sub: notified.append(sub))
        self.assertTrue(publish_until(self.pair.publisher, new_probe(total=8), lambda: events and notified))
        self.assertNotEqual(events[0][0], threading.get_ident())
        self.assertEqual(events[0][1].data.getTotal(), 8)
        self.assertIsInstance(notified[0], Pyrec.ProbeSubscriber)
        first.close()
        del second
        sub2.close()

    def test_a_raising_callable_is_reported_and_delivery_goes_on(self):
        reported = []
        calls = []
        previous = sys_unraisablehook_swap(lambda info: reported.append(info))
        try:
            def failing(sub, event):
                calls.append(event.data.getTotal())
                raise ValueError("callback failed")

            subscription = Pyrec.Probe.staticSubscribeAsync(self.pair.subscriber, self.any, failing)
            self.assertTrue(publish_until(self.pair.publisher, new_probe(total=1), lambda: len(calls) >= 3))
            subscription.close()
        finally:
            sys_unraisablehook_swap(previous)
        self.assertGreaterEqual(len(reported), 3)
        self.assertIs(reported[0].exc_type, ValueError)
        self.assertIn("subscription callback", str(reported[0].object))

    def test_none_is_not_a_callable(self):
        with self.assertRaises(TypeError):
            Pyrec.Probe.staticSubscribeAsync(self.pair.subscriber, self.any, None)


def sys_unraisablehook_swap(hook):
    import sys
    previous, sys.unraisablehook = sys.unraisablehook, hook
    return previous


class UnderLoad(unittest.TestCase):
    def test_many_samples_several_subscribers_nothing_lost(self):
        batches, batch = 20, 100
        pair = Pair("load")
        subscribers = [pair.subscriber] + [Pyrec.Probe.staticGetSubscriber(FACTORY, pair.uri, NO_QOS, {})
                                           for _ in range(3)]
        received = [set() for _ in subscribers]
        subscriptions = [
            Pyrec.Probe.staticSubscribeAsync(s, Pyrec.Probe.staticGetDataEventFilter(),
                                             lambda sub, event, seen=seen: seen.add(event.data.getTotal()))
            for s, seen in zip(subscribers, received)]
        self.assertTrue(publish_until(pair.publisher, new_probe(total=-1), lambda: all(-1 in r for r in received)))
        sample = new_probe()
        for first in range(0, batches * batch, batch):
            for total in range(first, first + batch):
                sample.setTotal(total)
                pair.publisher.publish(sample, 5.0)
            # The callbacks need this thread's interpreter lock: let them catch up.
            self.assertTrue(wait_until(lambda: all(len(r) == first + batch + 1 for r in received), timeout=30),
                            [len(r) for r in received])
        for subscription in subscriptions:
            subscription.close()
        for s in subscribers[1:]:
            s.close()
        pair.close()

    def test_subscribing_and_closing_while_callbacks_run_does_not_deadlock(self):
        pair = Pair("churn")
        stop = threading.Event()
        sample = new_probe(total=1)

        def keep_publishing():
            while not stop.is_set():
                pair.publisher.publish(sample, 1.0)

        calls = []
        self.assertTrue(publish_until(pair.publisher, sample, lambda: pair.subscriber.read(0)))  # joined
        publisher_thread = threading.Thread(target=keep_publishing)
        publisher_thread.start()
        try:
            for _ in range(200):
                subscription = Pyrec.Probe.staticSubscribeAsync(
                    pair.subscriber, Pyrec.Probe.staticGetDataEventFilter(), lambda sub, event: calls.append(1))
                if len(calls) % 2:
                    subscription.close()
                del subscription  # destroyed without closing first every other time
            last = Pyrec.Probe.staticSubscribeAsync(
                pair.subscriber, Pyrec.Probe.staticGetDataEventFilter(), lambda sub, event: calls.append(1))
            self.assertTrue(wait_until(lambda: calls))
            last.close()
        finally:
            stop.set()
            publisher_thread.join(30)
        self.assertFalse(publisher_thread.is_alive())
        pair.close()


if __name__ == "__main__":
    unittest.main()

"""Records from Python: creation, every member kind through its accessors, the entity operations
and the data-access client."""

import math
import unittest
from decimal import Decimal
from fractions import Fraction

import pycorlacpp
from ModPyrec import Pyrec
from support import corla, new_probe

INT32_MIN, INT32_MAX, UINT32_MAX = -2**31, 2**31 - 1, 2**32 - 1


class Members(unittest.TestCase):
    def test_a_new_record_holds_the_defaults(self):
        probe = Pyrec.Probe.staticCreateDataEntity(corla())
        self.assertEqual((probe.getFlag(), probe.getCount(), probe.getTotal(), probe.getLevel()), (False, 0, 0, 0.0))
        self.assertIsInstance(probe.getFlag(), bool)
        self.assertIsInstance(probe.getTotal(), int)
        self.assertIsInstance(probe.getLevel(), float)
        self.assertEqual(Pyrec.Tick.staticCreateDataEntity(corla()).getTick_Seconds(), 0.0)

    def test_values_kept_at_the_limits_of_each_kind(self):
        cases = [("Flag", True), ("Flag", False), ("Total", INT32_MIN), ("Total", INT32_MAX), ("Count", UINT32_MAX),
                 ("Count", 0), ("Level", -1.5e300), ("Level", math.inf), ("Level", -math.inf)]
        probe = new_probe()
        for member, value in cases:
            with self.subTest(member=member, value=value):
                getattr(probe, "set" + member)(value)
                self.assertEqual(getattr(probe, "get" + member)(), value)
        probe.setLevel(math.nan)
        self.assertTrue(math.isnan(probe.getLevel()))

    def test_values_out_of_the_kind_are_refused_and_change_nothing(self):
        cases = [("Total", INT32_MAX + 1), ("Total", INT32_MIN - 1), ("Total", 1.5), ("Count", -1), ("Count", UINT32_MAX + 1),
                 ("Total", Decimal("2.5")), ("Total", Fraction(5, 2)), ("Total", Decimal("NaN")), ("Total", "7"),
                 ("Flag", None), ("Flag", math.nan), ("Flag", 2.5), ("Flag", 1.0), ("Flag", 2), ("Flag", "True"),
                 ("Level", "1.0"), ("Level", None)]
        probe = new_probe(flag=True, total=7, count=8, level=9.0)
        for member, value in cases:
            with self.subTest(member=member, value=value), self.assertRaises(TypeError):
                getattr(probe, "set" + member)(value)
        self.assertEqual((probe.getFlag(), probe.getTotal(), probe.getCount(), probe.getLevel()), (True, 7, 8, 9.0))

    def test_whole_numbers_of_other_kinds_are_taken_for_integers_and_booleans(self):
        probe = new_probe()
        for member, value, kept in [("Total", Decimal(-3), -3), ("Count", Fraction(12, 3), 4), ("Total", True, 1),
                                    ("Flag", 1, True), ("Flag", 0, False)]:
            with self.subTest(member=member, value=value):
                getattr(probe, "set" + member)(value)
                self.assertEqual(getattr(probe, "get" + member)(), kept)

    def test_an_integer_is_taken_for_a_double(self):
        probe = new_probe(level=3)
        self.assertEqual(probe.getLevel(), 3.0)
        self.assertIsInstance(probe.getLevel(), float)


class EntityOperations(unittest.TestCase):
    def test_clone_is_independent_and_clone_key_is_default(self):
        probe = new_probe(flag=True, count=3, total=-4, level=2.5)
        copy = probe.clone()
        copy.setTotal(99)
        self.assertEqual((copy.getFlag(), copy.getCount(), copy.getTotal(), copy.getLevel()), (True, 3, 99, 2.5))
        self.assertEqual(probe.getTotal(), -4)
        key = probe.cloneKey()
        self.assertEqual((key.getFlag(), key.getCount(), key.getTotal(), key.getLevel()), (False, 0, 0, 0.0))

    def test_records_have_no_key(self):
        probe = new_probe()
        self.assertFalse(probe.hasKey())
        self.assertFalse(probe.keyEquals(probe))
        self.assertFalse(probe.keyEquals(probe.clone()))

    def test_a_record_of_another_class_or_none_is_refused(self):
        probe = new_probe()
        with self.assertRaises(TypeError):
            probe.keyEquals(Pyrec.Tick.staticCreateDataEntity(corla()))
        with self.assertRaises(TypeError):
            probe.keyEquals(None)

    def test_static_make_vector_is_a_new_empty_list(self):
        first, second = Pyrec.Probe.staticMakeVector(), Pyrec.Probe.staticMakeVector()
        self.assertEqual((first, type(first)), ([], list))
        self.assertIsNot(first, second)


class Holder:
    """What an application hands to the data-access methods: an object whose ref() gives the client."""

    def __init__(self, client):
        self.client = client

    def ref(self):
        return self.client


class DataAccess(unittest.TestCase):
    def setUp(self):
        self.client = pycorlacpp.LocalDataAccess(corla())

    def test_create_write_and_read_through_the_client(self):
        probe = Pyrec.Probe.staticCreateDataEntityDa(Holder(self.client))
        self.assertEqual(probe.getTotal(), 0)
        info = pycorlacpp.SampleInfo()
        probe._internalReadDa(Holder(self.client), info)
        self.assertFalse(info.valid)  # nothing of the type was written yet
        probe.setTotal(5)
        self.assertIsNone(probe._internalWriteDa(Holder(self.client)))
        probe._internalReadDa(Holder(self.client), info)
        self.assertTrue(info.valid)
        self.assertGreater(info.sourceTimestamp, 1.6e9)
        self.assertEqual((self.client.reads(), self.client.writes()), (2, 1))

    def test_a_bad_holder_calls_nothing(self):
        probe = new_probe()

        class NotCallable:
            ref = 5

        cases = [(object(), AttributeError), (NotCallable(), TypeError), (Holder(5), RuntimeError),
                 (Holder(None), TypeError)]
        for holder, error in cases:
            with self.subTest(holder=holder), self.assertRaises(error):
                probe._internalWriteDa(holder)
        with self.assertRaises(TypeError):
            probe._internalReadDa(Holder(self.client), None)
        self.assertEqual((self.client.reads(), self.client.writes()), (0, 0))


if __name__ == "__main__":
    unittest.main()

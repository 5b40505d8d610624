"""ModKupolrax: the module of the ten kupolrax records, checked against their definition document;
records made by the DDS binding, read and written from Python with every member kind."""

import math
import os
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ElementTree
from decimal import Decimal
from fractions import Fraction

import pycorlacpp
import ModKupolrax
from ModKupolrax import Kupolrax

SUFFIXES = ["", "InstancePublisher", "Publisher", "DataEvent", "DataEventFilter", "LoanedDataEntity", "Subscriber",
            "MrvSubscriber"]
FACTORY = pycorlacpp.TevraFactory()
NO_QOS = pycorlacpp.QoSList()
DDS = "dds.ps://0/kupolrax_python"

# Values each member kind keeps, and values its setter refuses.
KEPT = {"boolean": [True, False], "int16_t": [-32768, 32767, 0], "uint16_t": [65535, 0], "int32_t": [-2**31, 2**31 - 1],
        "double": [-1.25e300, math.inf, -math.inf, 0.5]}
REFUSED = {"boolean": ["true", None, math.nan, 2.5], "int16_t": [32768, -32769, 1.5, Decimal("2.5"), Fraction(5, 2)],
           "uint16_t": [-1, 65536], "int32_t": [2**31, -2**31 - 1], "double": ["1", None]}
DEFAULT = {"boolean": False, "int16_t": 0, "uint16_t": 0, "int32_t": 0, "double": 0.0}


def records():
    """[(record name, [(member name, type word)])] in definition order."""
    root = ElementTree.parse(os.environ["KUPOLRAX_DOCUMENT"]).getroot()
    return [(s.get("name"), [(m.get("name"), m.get("type")) for m in s.findall("member")])
            for s in root.iter("struct")]


def accessor(prefix, member):
    return prefix + member[0].upper() + member[1:]


def create(record):
    return getattr(Kupolrax, record).staticCreateDataEntity(FACTORY.getCorla(DDS))


class Layout(unittest.TestCase):
    def test_eighty_classes_in_record_order(self):
        names = [name for name, _ in records()]
        self.assertEqual(names, ["AzrotMeasurements", "CpMeasurements", "DmMeasurements", "DsdMeasurements",
                                 "PsMeasurements", "LmMeasurements", "RaMeasurements", "ThMeasurements",
                                 "WfMeasurements", "WsMeasurements"])
        classes = [name for name, value in vars(Kupolrax).items() if isinstance(value, type)]
        self.assertEqual(classes, [record + suffix for record in names for suffix in SUFFIXES])
        self.assertEqual(Kupolrax.__doc__, "Submodule")
        self.assertIs(sys.modules["ModKupolrax.Kupolrax"], Kupolrax)
        self.assertEqual({name for name in vars(ModKupolrax) if not name.startswith("__")}, {"Kupolrax"})
        with self.assertRaises(TypeError) as raised:
            Kupolrax.AzrotMeasurements()
        self.assertEqual(str(raised.exception), "ModKupolrax.Kupolrax.AzrotMeasurements: No constructor defined!")

    def test_objects_come_only_from_the_factories(self):
        # An object made by __new__ alone would hold no native object to call.
        for record, _ in records():
            for suffix in SUFFIXES:
                cls = getattr(Kupolrax, record + suffix)
                with self.subTest(cls=cls.__name__):
                    for make in (lambda: cls.__new__(cls), lambda: object.__new__(cls),
                                 lambda: type("Derived", (cls,), {})()):
                        self.assertRaises(TypeError, make)

    def test_module_file_exports_only_its_entry_point(self):
        self.assertTrue(ModKupolrax.__file__.endswith("/ModKupolrax.cpython-312-x86_64-linux-gnu.so"))
        lines = subprocess.run(["nm", "-D", "--defined-only", ModKupolrax.__file__], capture_output=True, text=True,
                               check=True).stdout.splitlines()
        self.assertEqual([line.split()[-1] for line in lines if line.strip()], ["PyInit_ModKupolrax"])

    def test_accessors_of_every_member_in_member_order(self):
        for record, members in records():
            cls = getattr(Kupolrax, record)
            methods = [name for name in vars(cls) if name.startswith(("get", "set"))]
            expected = [accessor(p, m) for m, _ in members for p in ("get", "set")]
            self.assertEqual(methods[:len(expected)], expected, record)
            for member, _ in members:
                self.assertIn(f"Return {member}", getattr(cls, accessor("get", member)).__doc__)
                self.assertIn(f"Set {member}", getattr(cls, accessor("set", member)).__doc__)


class Records(unittest.TestCase):
    def test_every_member_of_a_new_record_is_at_its_default(self):
        for record, members in records():
            made = create(record)
            self.assertIs(type(made), getattr(Kupolrax, record))  # the binding's class is not registered
            for member, kind in members:
                value = getattr(made, accessor("get", member))()
                self.assertEqual((value, type(value)), (DEFAULT[kind], type(DEFAULT[kind])), f"{record}.{member}")

    def test_every_member_keeps_its_values_and_refuses_others(self):
        for record, members in records():
            made = create(record)
            for member, kind in members:
                get, set_ = getattr(made, accessor("get", member)), getattr(made, accessor("set", member))
                for value in KEPT[kind]:
                    set_(value)
                    self.assertEqual(get(), value, f"{record}.{member} = {value}")
                for value in REFUSED[kind]:
                    with self.assertRaises(TypeError, msg=f"{record}.{member} = {value!r}"):
                        set_(value)
                    self.assertEqual(get(), KEPT[kind][-1])
        ws = create("WsMeasurements")
        ws.setElevation(math.nan)
        self.assertTrue(math.isnan(ws.getElevation()))

    def test_copies_and_keys(self):
        azrot = create("AzrotMeasurements")
        azrot.setArm_lg_ws_tr_out_srv_n(-7)
        azrot.setArm_lg_ws_pos_fbk_rad(1.5)
        copy = azrot.clone()
        copy.setArm_lg_ws_tr_out_srv_n(8)
        self.assertEqual((azrot.getArm_lg_ws_tr_out_srv_n(), copy.getArm_lg_ws_pos_fbk_rad()), (-7, 1.5))
        self.assertEqual(azrot.cloneKey().getArm_lg_ws_pos_fbk_rad(), 0.0)
        self.assertFalse(azrot.hasKey())
        self.assertFalse(azrot.keyEquals(azrot))


class Factories(unittest.TestCase):
    def test_the_layer_is_asked_by_library_and_type_name(self):
        for uri in (DDS, pycorlacpp.Uri(DDS)):
            publisher = Kupolrax.AzrotMeasurements.staticGetPublisher(FACTORY, uri, NO_QOS, {})
            self.assertIsInstance(publisher, Kupolrax.AzrotMeasurementsPublisher)
            publisher.close()
        # rux has no binding of the records: the layer names the library and the factory it looked for.
        with self.assertRaises(pycorlacpp.CorlaException) as raised:
            Kupolrax.AzrotMeasurements.staticGetPublisher(FACTORY, "rux.ps://127.0.0.1:1/azrot", NO_QOS, {})
        self.assertIn("libcorla-rux-kupolrax.so", str(raised.exception))


if __name__ == "__main__":
    unittest.main()

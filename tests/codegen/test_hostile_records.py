"""ModHostrec: the Python module of records named like the generated code's own names and like
Python words; one record of each, made by the DDS binding, read and written from Python."""

import os
import unittest
import xml.etree.ElementTree as ElementTree

import pycorlacpp
from ModHostrec import Hostrec

SUFFIXES = ["", "InstancePublisher", "Publisher", "DataEvent", "DataEventFilter", "LoanedDataEntity", "Subscriber",
            "MrvSubscriber"]
# A value of each member type that is not its default.
VALUES = {"boolean": True, "int16_t": -32768, "uint16_t": 65535, "int32_t": -2**31, "double": -1.5}
FACTORY = pycorlacpp.TevraFactory()


def records():
    """[(record name, [(member name, type word)])] in definition order."""
    root = ElementTree.parse(os.environ["HOSTILE_RECORDS_DOCUMENT"]).getroot()
    return [(s.get("name"), [(m.get("name"), m.get("type")) for m in s.findall("member")])
            for s in root.iter("struct")]


def accessor(prefix, member):
    return prefix + member[0].upper() + member[1:]


class HostileRecords(unittest.TestCase):
    def test_every_record_has_its_classes(self):
        names = [name for name, _ in records()]
        self.assertEqual(names, ["value", "Record", "Scalar", "None", "module", "self"])
        classes = [name for name, value in vars(Hostrec).items() if isinstance(value, type)]
        self.assertEqual(classes, [record + suffix for record in names for suffix in SUFFIXES])

    def test_one_record_of_each_keeps_its_values(self):
        corla = FACTORY.getCorla("dds.ps://0/hostile_records")
        for record, members in records():
            with self.subTest(record=record):
                entity = getattr(Hostrec, record).staticCreateDataEntity(corla)
                for member, word in members:
                    getattr(entity, accessor("set", member))(VALUES[word])
                self.assertEqual([getattr(entity, accessor("get", member))() for member, _ in members],
                                 [VALUES[word] for _, word in members])
                self.assertFalse(entity.hasKey())


if __name__ == "__main__":
    unittest.main()

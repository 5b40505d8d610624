"""Loading the module: its layout, the classes it registers, what it exports and when it refuses to
load."""

import builtins
import os
import re
import subprocess
import sys
import textwrap
import unittest

import support  # noqa: F401  (imports the modules)
import ModPyrec
from ModPyrec import Pyrec

SUFFIXES = ["", "InstancePublisher", "Publisher", "DataEvent", "DataEventFilter", "LoanedDataEntity", "Subscriber",
            "MrvSubscriber"]
RECORDS = ["Probe", "Tick"]


def run_python(code, executable=sys.executable):
    return subprocess.run([executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60,
                          env=os.environ)


class Layout(unittest.TestCase):
    def test_the_submodule_is_the_only_addition(self):
        self.assertEqual(Pyrec.__doc__, "Submodule")
        self.assertIs(sys.modules["ModPyrec.Pyrec"], Pyrec)
        self.assertIsNone(ModPyrec.__doc__)
        added = {name for name in vars(ModPyrec) if not name.startswith("__")}
        self.assertEqual(added, {"Pyrec"})

    def test_eight_classes_per_record_in_order(self):
        expected = [record + suffix for record in RECORDS for suffix in SUFFIXES]
        classes = [name for name, value in vars(Pyrec).items() if isinstance(value, type)]
        self.assertEqual(classes, expected)
        self.assertTrue(issubclass(Pyrec.ProbePublisher, Pyrec.ProbeInstancePublisher))

    def test_no_class_can_be_constructed(self):
        for name in (record + suffix for record in RECORDS for suffix in SUFFIXES):
            with self.subTest(name), self.assertRaises(TypeError) as raised:
                getattr(Pyrec, name)()
            self.assertEqual(str(raised.exception), f"ModPyrec.Pyrec.{name}: No constructor defined!")

    def test_registry_shared_with_pycorlacpp(self):
        self.assertIn("__pybind11_internals_v5_gcc_libstdcpp_cxxabi1019__", vars(builtins))
        # pycorlacpp's types appear by their Python names in this module's signatures.
        self.assertIn("pycorlacpp.TevraFactory", Pyrec.Probe.staticGetPublisher.__doc__)
        self.assertIn("pycorlacpp.QoSList", Pyrec.Probe.staticGetPublisher.__doc__)
        self.assertIn("datetime.timedelta | float", Pyrec.ProbeSubscriber.poll.__doc__)

    def test_accessor_docstrings_name_the_member(self):
        self.assertIn("Return flag", Pyrec.Probe.getFlag.__doc__)
        self.assertIn("Set Tick_Seconds", Pyrec.Tick.setTick_Seconds.__doc__)
        self.assertIn("Create new Probe instance", Pyrec.ProbePublisher.createDataEntity.__doc__)
        self.assertEqual(Pyrec.ProbeSubscriber.close.__doc__.strip(),
                         "close(self: ModPyrec.Pyrec.ProbeSubscriber) -> None")


class Loading(unittest.TestCase):
    def test_exports_only_the_entry_point(self):
        symbols = subprocess.run(["nm", "-D", "--defined-only", ModPyrec.__file__], capture_output=True, text=True,
                                 check=True).stdout.split("\n")
        names = [line.split()[-1] for line in symbols if line.strip()]
        self.assertEqual(names, ["PyInit_ModPyrec"])
        self.assertTrue(ModPyrec.__file__.endswith("ModPyrec.cpython-312-x86_64-linux-gnu.so"))

    def test_without_pycorlacpp_the_import_fails_with_the_cause(self):
        result = run_python("""
            import sys
            class Refuse:
                def find_spec(self, name, path=None, target=None):
                    if name == "pycorlacpp":
                        raise ModuleNotFoundError("No module named 'pycorlacpp'", name=name)
            sys.meta_path.insert(0, Refuse())
            try:
                import ModPyrec
            except ImportError as error:
                print(type(error).__name__, str(error), type(error.__cause__).__name__)
        """)
        self.assertEqual(result.stdout.strip(), "ImportError initialization failed ModuleNotFoundError", result.stderr)

    def test_another_interpreter_is_refused_with_both_versions(self):
        for version in ("3.11.7", "3.13.0"):
            other = os.path.join(os.path.dirname(sys.base_prefix), version, "bin", "python" + version[:4])
            with self.subTest(version=version):
                if not os.path.exists(other):
                    self.skipTest(f"no CPython {version} beside this one")
                result = run_python(f"""
                    import importlib.machinery, importlib.util
                    loader = importlib.machinery.ExtensionFileLoader("ModPyrec", {ModPyrec.__file__!r})
                    spec = importlib.util.spec_from_loader("ModPyrec", loader)
                    try:
                        importlib.util.module_from_spec(spec)
                    except ImportError as error:
                        print(error)
                """, executable=other)
                self.assertRegex(result.stdout.strip(),
                                 r"^Python version mismatch: module was compiled for Python 3\.12, but the interpreter "
                                 rf"version is incompatible: {re.escape(version)} .*\.$")


if __name__ == "__main__":
    unittest.main()

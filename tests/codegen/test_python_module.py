"""The Python module's outputs: one registration function per record in definition order, and a stop
naming the member of a record that Python cannot carry as a single value."""

import os

import pytest

from corlagen import loader
from corlagen.emitters import python_module
from corlagen.errors import DefinitionError

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")


def test_kupolrax_gives_ten_registration_functions_in_record_order():
    document = loader.load(os.path.join(ROOT, "kupolrax", "kupolrax.xml"))
    outputs = python_module.outputs(document)
    entry = outputs[0]
    assert entry.path == "src/ModKupolrax.cpp"
    assert entry.context["module"] == "ModKupolrax" and entry.context["submodule"] == "Kupolrax"
    assert entry.context["functions"][0] == "bind_Kupolrax_0001"
    records = [o.context for o in outputs[1:]]
    assert [r["name"] for r in records] == ["AzrotMeasurements", "CpMeasurements", "DmMeasurements", "DsdMeasurements",
                                            "PsMeasurements", "LmMeasurements", "RaMeasurements", "ThMeasurements",
                                            "WfMeasurements", "WsMeasurements"]
    assert [r["function"] for r in records] == entry.context["functions"]
    assert [o.path for o in outputs[1:3]] == ["src/KupolraxPython0001.cpp", "src/KupolraxPython0002.cpp"]
    dm = records[2]["members"][0]
    assert (dm["name"], dm["getter"], dm["setter"]) == ("Dm_Feedback_FireSensor", "getDm_Feedback_FireSensor",
                                                       "setDm_Feedback_FireSensor")
    assert sum(len(r["members"]) for r in records) == 61


def test_a_record_with_a_member_python_cannot_carry_stops_generation():
    document = loader.load(os.path.join(ROOT, "kupolix", "kupolix.xml"))
    with pytest.raises(DefinitionError) as stopped:
        python_module.outputs(document)
    assert stopped.value.rule == "python record"
    assert "a Python record holds single numbers and booleans only" in stopped.value.detail

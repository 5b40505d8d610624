"""The rux publish/subscribe outputs: a type hash for every structure, or a stop naming the one
without."""

import os

import pytest

from corlagen import loader
from corlagen.emitters import rux_pubsub
from corlagen.errors import DefinitionError

HERE = os.path.dirname(os.path.abspath(__file__))
KUPOLIX = os.path.join(HERE, "..", "..", "kupolix", "kupolix.xml")


def test_every_kupolix_structure_has_its_hash_and_three_factories():
    document = loader.load(KUPOLIX)
    header = rux_pubsub.outputs(document)[0].context
    assert len(header["structs"]) == 20
    azrot = next(s for s in header["structs"] if s["name"] == "AzrotSv")
    assert azrot["type_hash"] == "0x7756712fu"
    assert azrot["factories"]["MrvSubscriber"] == "generated_rux_MrvSubscriber_kupolix_AzrotSv"
    assert len({s["type_hash"] for s in header["structs"]}) == 20


def test_a_structure_without_a_hash_stops_generation_naming_it():
    document = loader.load(os.path.join(HERE, "hostile_rux.xml"))
    with pytest.raises(DefinitionError) as stopped:
        rux_pubsub.outputs(document)
    assert stopped.value.rule == "rux type hash"
    assert "has no rux data-type hash" in stopped.value.detail

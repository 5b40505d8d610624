"""The rux publish/subscribe outputs: a type hash for every structure from the data file beside the
document, or a stop naming the one without."""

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


def test_a_structure_without_a_hash_stops_generation_naming_it(tmp_path):
    # The document without its data file beside it.
    document_path = tmp_path / "hostile_rux.xml"
    document_path.write_bytes(open(os.path.join(HERE, "hostile_rux.xml"), "rb").read())
    document = loader.load(str(document_path))
    with pytest.raises(DefinitionError) as stopped:
        rux_pubsub.outputs(document)
    assert stopped.value.rule == "rux type hash"
    assert stopped.value.detail == "hostile::TrajectoryPoints has no entry in hostile_rux.bindings.json"


def test_hashes_come_from_the_data_file_beside_the_document():
    document = loader.load(os.path.join(HERE, "hostile_rux.xml"))
    structs = rux_pubsub.outputs(document)[0].context["structs"]
    assert len({s["type_hash"] for s in structs}) == len(structs)

"""The generator run as the build runs it."""

import os
import subprocess
import sys

import jinja2
import pytest

from corlagen import loader, output
from corlagen.emitters import cpp_interface

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATE = os.path.join(HERE, "..", "..", "codegen", "generate.py")
HOSTILE = os.path.join(HERE, "hostile.xml")
EMITTERS = "cpp-interface,cpp-traits,service-description"


def run(*arguments):
    return subprocess.run([sys.executable, "-B", GENERATE, *arguments], capture_output=True, text=True)


def test_a_malformed_document_stops_the_run_naming_file_line_and_rule(tmp_path):
    with open(HOSTILE, encoding="utf-8") as file:
        text = file.read().replace('<enumerator name="std">', ' <enumerator name="std">')
    bad = tmp_path / "bad.xml"
    bad.write_text(text, encoding="utf-8")
    result = run(str(bad), "--emit", EMITTERS, "--out", str(tmp_path / "out"))
    assert result.returncode == 1
    assert result.stderr.startswith("error: bad.xml:29: layout: indented line")
    assert not (tmp_path / "out").exists()


def test_writes_the_listed_files_and_rewrites_only_changed_ones(tmp_path):
    out = tmp_path / "out"
    listed = run(HOSTILE, "--emit", EMITTERS, "--out", str(out), "--list-outputs").stdout.split()
    assert run(HOSTILE, "--emit", EMITTERS, "--out", str(out)).returncode == 0
    written = sorted(str(p) for p in out.rglob("*") if p.is_file())
    assert sorted(listed) == written

    changed = listed[0]
    with open(changed, "a", encoding="utf-8") as file:
        file.write("// edited\n")
    past = 1_000_000_000
    for path in listed:
        os.utime(path, (past, past))
    assert run(HOSTILE, "--emit", EMITTERS, "--out", str(out)).returncode == 0
    assert [p for p in listed if os.stat(p).st_mtime != past] == [changed]
    with open(changed, encoding="utf-8") as file:
        assert "// edited" not in file.read()


def test_a_template_variable_left_out_is_an_error():
    document = loader.load(HOSTILE)
    item = cpp_interface.outputs(document)[0]
    del item.context["name"]
    with pytest.raises(jinja2.UndefinedError):
        output.render(output.environment(), cpp_interface.NAME, item, document)


@pytest.mark.parametrize("emitters, message", [
    ("rux-pubsub", "error: hostile_rux.xml:35: rux type hash: hostile::TrajectoryPoints has no entry in "
                   "hostile_rux.bindings.json\n"),
    ("rux-entities", "error: hostile_rux.xml:10: rux outside entity: kravif::CommonSvParameters has no entry in "
                     "hostile_rux.bindings.json\n"),
])
def test_an_emitter_failure_is_one_line_naming_file_rule_and_detail(tmp_path, emitters, message):
    document = tmp_path / "hostile_rux.xml"  # without its data file
    document.write_bytes(open(os.path.join(HERE, "hostile_rux.xml"), "rb").read())
    result = run(str(document), "--emit", emitters, "--out", str(tmp_path / "out"))
    assert result.returncode == 1
    assert result.stderr == message


RECORD = """\
<?xml version="1.0" encoding="UTF-8"?>
<types>
<package name="probe">
<struct name="Rec" trace="false">
<member name="{}" type="int32_t" key="false">
</member>
</struct>
</package>
</types>
"""


@pytest.mark.parametrize("member, accessor", [
    ("DataValueCount", "getDataValueCount"),
    ("opcUaDataValues", "getOpcUaDataValues"),
])
def test_a_member_whose_accessor_is_a_method_of_the_emitted_class_is_refused(tmp_path, member, accessor):
    document = tmp_path / "rec.xml"
    document.write_text(RECORD.format(member), encoding="utf-8")
    result = run(str(document), "--emit", "cpp-interface,opcua-entities", "--out", str(tmp_path / "out"))
    assert result.returncode == 1
    assert result.stderr == (f"error: rec.xml:5: names: member {member} of probe::Rec: its accessor {accessor} "
                             "is a method of the opcua-entities class\n")
    assert not (tmp_path / "out").exists()
    # The record class alone has no such method.
    assert run(str(document), "--emit", "cpp-interface", "--out", str(tmp_path / "out")).returncode == 0

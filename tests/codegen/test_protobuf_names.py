"""The C++ names that the model predicts for protoc's output, checked against protoc itself."""

import re
import shutil
import subprocess

import pytest

from corlagen.names import protobuf_accessor, protobuf_case

NAMES = ["lamp_00_status", "trackParamStruct", "MoveTo", "ElePanelDeviceSwitchOff", "class", "this",
         "errno", "char16_t", "x9y", "A_b_C", "exKravException"]


@pytest.mark.skipif(shutil.which("protoc") is None, reason="protoc not installed")
def test_accessors_and_case_constants_are_protocs(tmp_path):
    fields = "\n".join(f"    int32 {name} = {number};" for number, name in enumerate(NAMES, 1))
    (tmp_path / "names.proto").write_text(f'syntax = "proto2";\nmessage M {{\n  oneof choice {{\n{fields}\n  }}\n}}\n')
    subprocess.run(["protoc", f"--proto_path={tmp_path}", f"--cpp_out={tmp_path}", "names.proto"], check=True)
    header = (tmp_path / "names.pb.h").read_text()
    for name in NAMES:
        assert re.search(rf"\bint32_t {re.escape(protobuf_accessor(name))}\(\) const;", header), name
        assert re.search(rf"\b{re.escape(protobuf_case(name))} = \d+,", header), name

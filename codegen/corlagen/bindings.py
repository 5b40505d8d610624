"""What a definition's bindings need that the document does not say: the fixed wire hashes of its
structures and command interfaces, and the hand-written classes and headers of the outside types it
uses (the layer's own types and those of included definitions). They live in a data file beside the
document, "<document stem>.bindings.json", so that a new definition needs no change of the generator.
A document without the file has no entries; an emitter that needs a missing entry stops with a
DefinitionError naming the definition and the file."""

import json
import os
from dataclasses import dataclass, field

from .errors import DefinitionError


def path_for(document_path):
    """"kupolix/kupolix.xml" -> "kupolix/kupolix.bindings.json"."""
    stem, _ = os.path.splitext(document_path)
    return stem + ".bindings.json"


@dataclass
class BindingData:
    source: str  # the data file's name, for messages
    data: dict = field(default_factory=dict)

    def _section(self, *keys):
        value = self.data
        for key in keys:
            value = value.get(key, {}) if isinstance(value, dict) else {}
        return value

    def _missing(self, definition, document_source, what):
        raise DefinitionError(document_source, definition.line, what,
                              f"{definition.qualified_name} has no entry in {self.source}")

    def rux_structure_hash(self, struct, document_source):
        value = self._section("rux", "structureHashes").get(struct.qualified_name)
        if value is None:
            self._missing(struct, document_source, "rux type hash")
        return _number(value, self.source, struct.qualified_name)

    def rux_interface_hash(self, interface, document_source):
        value = self._section("rux", "interfaceHashes").get(interface.qualified_name)
        if value is None:
            self._missing(interface, document_source, "rux type hash")
        return _number(value, self.source, interface.qualified_name)

    def rux_outside_entity_header(self, struct, document_source):
        header = self._section("rux", "outsideEntities").get(struct.qualified_name)
        if header is None:
            self._missing(struct, document_source, "rux outside entity")
        return header

    def rux_exception_header(self, exception, document_source):
        header = self._section("rux", "outsideExceptions").get(exception.qualified_name)
        if header is None:
            self._missing(exception, document_source, "rux outside exception")
        return header

    def dds_outside_headers(self):
        return list(self._section("dds").get("outsideHeaders", []))

    def dds_outside_entity_headers(self):
        return list(self._section("dds").get("outsideEntityHeaders", []))


def _number(value, source, key):
    try:
        return int(value, 0) if isinstance(value, str) else int(value)
    except ValueError:
        raise DefinitionError(source, 0, "bindings data", f"{key}: {value!r} is not a number") from None


def load(document_path):
    """The data file beside the document, or an empty one when there is none."""
    path = path_for(document_path)
    source = os.path.basename(path)
    try:
        with open(path, "rb") as file:
            text = file.read()
    except FileNotFoundError:
        return BindingData(source)
    try:
        data = json.loads(text)
    except ValueError as error:
        raise DefinitionError(source, getattr(error, "lineno", 0), "bindings data", f"not valid JSON: {error}") from None
    if not isinstance(data, dict):
        raise DefinitionError(source, 1, "bindings data", "the top level must be an object")
    return BindingData(source, data)

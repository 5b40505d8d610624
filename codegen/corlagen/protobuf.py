"""Protobuf spelling of the model for the rux binding: the schema's file, package and type rule, and
the C++ names that protoc gives to what the schema declares (the accessor stems and oneof case
constants are on the model: Member.proto_accessor, Method.proto_case, ...).

Every type reference in the schema is written fully qualified with a leading dot: without it,
protoc resolves "vantor.corla..." against the package's own "generated.rux.vantor" first."""

from . import cpp
from .model import Kind

# The transport's schemas, imported before those of the included definitions, and the outside
# messages taken from them.
TRANSPORT_IMPORTS = ["rux.proto", "corlaTypes.proto"]
REQUEST_HEADER = ".vantor.corla.rux.rr.RequestHeader"
REPLY_HEADER = ".vantor.corla.rux.rr.ReplyHeader"
TIMESTAMP = ".generated.rux.vantor.corla.types.Timestamp"

_SCALARS = {
    Kind.DOUBLE: "double",
    Kind.FLOAT: "float",
    Kind.BOOL: "bool",
    Kind.STRING: "string",
    Kind.INT32: "sfixed32",
    Kind.UINT16: "uint32",
    Kind.UINT32: "fixed32",
    Kind.UINT64: "fixed64",
}


def package(pkg):
    """"generated.rux.kupolix"."""
    return f"generated.rux.{pkg.name}"


def namespace(pkg):
    """"::generated::rux::kupolix": where protoc puts the package's classes."""
    return "::" + package(pkg).replace(".", "::")


def file_name(pkg):
    """"Kupolix.proto"."""
    return cpp.stem(pkg) + ".proto"


def header(pkg):
    """"Kupolix.pb.h": the header protoc makes of the schema."""
    return cpp.stem(pkg) + ".pb.h"


def imports(document):
    """The transport's schemas, then those of the included definitions."""
    return TRANSPORT_IMPORTS + [file_name(p) for p in document.packages[:-1]]


def reference(definition):
    """Schema reference of a structure's or exception's message or of an enumeration."""
    return f".{package(definition.package)}.{definition.name}"


def message_class(definition):
    """C++ class of a structure's message, or C++ enumeration: "::generated::rux::kupolix::AzrotSv"."""
    return f"{namespace(definition.package)}::{definition.name}"


def is_valid(enum):
    """The generated validity check of an enumeration: "::generated::rux::kupolix::DoorSelection_IsValid"."""
    return message_class(enum) + "_IsValid"


def field_type(type_ref):
    """The field type of a member or argument by the type rule; an array gives its element type."""
    kind = type_ref.kind
    if kind in _SCALARS:
        return _SCALARS[kind]
    if kind is Kind.DOUBLE_ARRAY:
        return "double"
    if kind is Kind.TIMESTAMP:
        return TIMESTAMP
    if kind in (Kind.ENUM, Kind.STRUCT, Kind.INCLUDED_STRUCT, Kind.STRUCT_ARRAY):
        return reference(type_ref.target)
    raise ValueError(f"the protobuf schema has no type for {kind.value}")


def field(number, name, type_ref):
    """A member's or argument's field: required, or repeated for an array (packed for doubles)."""
    kind = type_ref.kind
    return {
        "label": "repeated" if kind.is_array else "required",
        "type": field_type(type_ref),
        "name": name,
        "number": number,
        "options": " [packed = true]" if kind is Kind.DOUBLE_ARRAY else "",
    }

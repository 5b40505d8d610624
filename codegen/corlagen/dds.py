"""The DDS form of a definition's types: sample classes, their type names, the member descriptions
of their type-object registration, their largest serialized size and whether they are bounded.

Names: the sample class of a type lives in `generated::dds_::<package>`, its data entity in
`generated::ddsimpl::<package>`, and its DDS type name is "generated::dds_::<package>::<name>".
The timestamp and the structures of included definitions are outside types: their sample classes,
registration functions and entities exist already; their headers are listed in the data file beside
the document (corlagen.bindings)."""

from dataclasses import dataclass
from typing import List

from . import cpp
from .model import Kind
from .names import cpp_parameter

# Per primitive kind: C++ type of the sample member, registry name, size and alignment on the wire.
PRIMITIVES = {
    Kind.BOOL: ("bool", "_bool", 1),
    Kind.DOUBLE: ("double", "_double", 8),
    Kind.FLOAT: ("float", "_float", 4),
    Kind.INT16: ("::std::int16_t", "_int16_t", 2),
    Kind.INT32: ("::std::int32_t", "_int32_t", 4),
    Kind.UINT16: ("::std::uint16_t", "_uint16_t", 2),
    Kind.UINT32: ("::std::uint32_t", "_uint32_t", 4),
}
OCTET = ("::std::uint8_t", "_byte", 1)

TIMESTAMP_SAMPLE = "::generated::dds_::vantor::corla::types::Timestamp"
TIMESTAMP_TYPE_NAME = "generated::dds_::vantor::corla::types::Timestamp"
TIMESTAMP_REGISTRATION = "::generated::dds_::vantor::corla::types::register_Timestamp_type_identifier"
TIMESTAMP_ENTITY = "::generated::ddsimpl::vantor::corla::types::Timestamp"

# Strings are counted at this many characters (and a terminating zero) in the largest size.
STRING_SIZE_CHARACTERS = 255


def type_name(definition):
    """"generated::dds_::kupolix::AzrotSv"."""
    return f"generated::dds_::{definition.package.name}::{definition.name}"


def sample_class(definition):
    return "::" + type_name(definition)


def entity_class(definition):
    return f"::generated::ddsimpl::{definition.package.name}::{definition.name}"


def registration_function(definition):
    return f"::generated::dds_::{definition.package.name}::register_{definition.name}_type_identifier"


def member_type(type_ref):
    """The C++ type of a sample's member."""
    kind = type_ref.kind
    if kind in PRIMITIVES:
        return PRIMITIVES[kind][0]
    if kind is Kind.STRING:
        return "::std::string"
    if kind is Kind.TIMESTAMP:
        return TIMESTAMP_SAMPLE
    if kind in (Kind.ENUM, Kind.STRUCT, Kind.INCLUDED_STRUCT):
        return sample_class(type_ref.target)
    if kind is Kind.DOUBLE_ARRAY:
        return "::std::vector<double>"
    if kind is Kind.STRUCT_ARRAY:
        return f"::std::vector<{sample_class(type_ref.target)}>"
    raise ValueError(f"no DDS member type for {kind}")


def registration(type_ref):
    """The member description of the registration: kind, type name, bound, registration function."""
    kind = type_ref.kind
    if kind in PRIMITIVES:
        return {"kind": "Primitive", "type_name": PRIMITIVES[kind][1], "bound": 0, "function": None}
    if kind is Kind.STRING:
        return {"kind": "String", "type_name": "", "bound": 0, "function": None}
    if kind is Kind.DOUBLE_ARRAY:
        return {"kind": "PrimitiveSequence", "type_name": "_double", "bound": type_ref.bound, "function": None}
    if kind is Kind.STRUCT_ARRAY:
        return {"kind": "StructSequence", "type_name": type_name(type_ref.target), "bound": type_ref.bound,
                "function": registration_function(type_ref.target)}
    if kind is Kind.TIMESTAMP:
        return {"kind": "Named", "type_name": TIMESTAMP_TYPE_NAME, "bound": 0, "function": TIMESTAMP_REGISTRATION}
    if kind in (Kind.ENUM, Kind.STRUCT, Kind.INCLUDED_STRUCT):
        return {"kind": "Named", "type_name": type_name(type_ref.target), "bound": 0,
                "function": registration_function(type_ref.target)}
    raise ValueError(f"no DDS registration for {kind}")


@dataclass
class Field:
    """A member of a sample class as the templates need it."""

    name: str  # the definition's member name, which is the DDS member name
    field: str  # the C++ data member (the name, or the name with a trailing underscore)
    type: str
    kind: Kind
    registration: dict


@dataclass
class Sample:
    """A structure of the definition or a placeholder, in its DDS form."""

    name: str
    type_name: str
    fields: List[Field]
    max_size: int
    bounded: bool


def fields(struct):
    return [Field(m.name, cpp_parameter(m.name), member_type(m.type), m.type.kind, registration(m.type))
            for m in struct.members]


def sample(struct):
    return Sample(struct.name, type_name(struct), fields(struct), max_serialized_size(struct), is_bounded(struct))


def placeholders(package):
    """One structure per method of every interface, "<Interface>_<Method>_In", holding the octet
    "dummy": 12 bytes at most, bounded."""
    result = []
    for interface in package.interfaces:
        for method in interface.methods:
            name = f"{interface.name}_{method.name}_In"
            dummy = Field("dummy", "dummy", OCTET[0], None,
                          {"kind": "Primitive", "type_name": OCTET[1], "bound": 0, "function": None})
            size = _payload(_struct_end(0, [lambda at: at + 1]))
            result.append(Sample(name, f"generated::dds_::{package.name}::{name}", [dummy], size, True))
    return result


def in_dependency_order(package):
    """The package's enumerations and structures, each after every type of its own package that it
    holds (otherwise in definition order)."""
    ordered, done = [], set()

    def visit(definition):
        if definition.name in done:
            return
        done.add(definition.name)
        for member in getattr(definition, "members", []):
            target = member.type.target
            if target is not None and target.package is package:
                visit(target)
        ordered.append(definition)

    for definition in package.definitions:
        if definition in package.structs or definition in package.enums:
            visit(definition)
    return ordered


# --- Largest serialized size -------------------------------------------------------------------
#
# What a topic data type declares as its largest payload: the encapsulation header, then the body as
# delimited XCDR2 writes it (a delimiter header in front of every structure and of every sequence of
# structures) but with 8-byte primitives aligned to 8, every sequence full and every string of
# STRING_SIZE_CHARACTERS characters; the body is padded to a multiple of 4.


def _align(at, alignment):
    return (at + alignment - 1) // alignment * alignment


def _payload(body):
    return 4 + _align(body, 4)


def _struct_end(at, member_ends):
    at = _align(at, 4) + 4  # delimiter header
    for end in member_ends:
        at = end(at)
    return at


def _primitive_end(at, size):
    return _align(at, size) + size


def _member_end(at, type_ref):
    kind = type_ref.kind
    if kind in PRIMITIVES:
        return _primitive_end(at, PRIMITIVES[kind][2])
    if kind is Kind.ENUM:
        return _primitive_end(at, 4)
    if kind is Kind.STRING:
        return _align(at, 4) + 4 + STRING_SIZE_CHARACTERS + 1
    if kind is Kind.DOUBLE_ARRAY:
        at = _align(at, 4) + 4
        return _align(at, 8) + 8 * type_ref.bound
    if kind is Kind.STRUCT_ARRAY:
        at = _align(at, 4) + 8  # delimiter header and length
        for _ in range(type_ref.bound):
            at = _body_end(at, type_ref.target)
        return at
    if kind is Kind.TIMESTAMP:
        return _struct_end(at, [lambda a: _primitive_end(a, 8)])
    if kind in (Kind.STRUCT, Kind.INCLUDED_STRUCT):
        return _body_end(at, type_ref.target)
    raise ValueError(f"no size for {kind}")


def _body_end(at, struct):
    return _struct_end(at, [lambda a, t=m.type: _member_end(a, t) for m in struct.members])


def max_serialized_size(struct):
    return _payload(_body_end(0, struct))


def is_bounded(struct):
    """No string anywhere in the type: every sample fits the largest size."""
    def bounded(type_ref):
        if type_ref.kind is Kind.STRING:
            return False
        if type_ref.kind in (Kind.STRUCT, Kind.INCLUDED_STRUCT, Kind.STRUCT_ARRAY):
            return all(bounded(m.type) for m in type_ref.target.members)
        return True
    return all(bounded(m.type) for m in struct.members)


def header(package, what):
    """The generated header of a package's DDS code: "kupolix/dds/KupolixDdsTypes.hpp"."""
    return f"{package.name}/dds/{cpp.stem(package)}{what}.hpp"

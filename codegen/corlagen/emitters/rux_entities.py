"""The rux data entities of a definition's structures: one class per structure over its protobuf
message, and the exported DataEntity factory of each. The behaviour lives in the hand-written
templates under corla/rux/detail/; what is generated is one line per accessor."""

from .. import cpp, protobuf
from ..model import Kind
from ..names import cpp_parameter, factory_symbol
from ..output import Output

NAME = "rux-entities"

TRANSPORT = "rux"

# The methods of the entity class (ProtobufEntity's: the data-entity operations, the message, the bytes).
RESERVED_ACCESSORS = frozenset(["clone", "keyEquals", "cloneKey", "hasKey", "copy", "message", "missingRequiredMembers",
                                "viewsHeldElsewhere", "toByteArray", "fromByteArray"])

# Entities of the layer's types and of the included definitions, written by hand.
TIMESTAMP_ENTITY = "::vantor::corla::types::rux::TimestampImpl"
TIMESTAMP_HEADER = "corla/rux/detail/types/TimestampImpl.hpp"

# How a member's accessors are written, by kind (the template's macro of that name).
_FORMS = {
    Kind.BOOL: "scalar", Kind.DOUBLE: "scalar", Kind.FLOAT: "scalar", Kind.INT32: "scalar",
    Kind.UINT32: "scalar", Kind.UINT16: "uint16", Kind.STRING: "scalar", Kind.ENUM: "enum",
    Kind.TIMESTAMP: "child", Kind.STRUCT: "child", Kind.INCLUDED_STRUCT: "child",
    Kind.DOUBLE_ARRAY: "double_array", Kind.STRUCT_ARRAY: "struct_array",
}


def entity_class(struct):
    """"::kupolix::rux::AzrotSvImpl", "::kravif::rux::CommonSvParametersImpl"."""
    return f"::{struct.package.name}::rux::{struct.name}Impl"


def factory(struct):
    """"generated_rux_DataEntity_kupolix_AzrotSv"."""
    return factory_symbol(TRANSPORT, "DataEntity", struct.traits_name)


def outputs(document):
    package = document.package
    structs = package.structs
    stem = cpp.stem(package)
    header = f"{package.name}/rux/{stem}RuxEntities.hpp"
    context = {
        "namespace": package.name,
        "header": header,
        "interface_header": cpp.umbrella(package),
        "includes": _includes(structs, document),
        "message_namespace": protobuf.namespace(package)[2:],
        "pb_header": protobuf.header(package),
        "structs": [_struct(s) for s in structs],
    }
    return [Output(f"include/{header}", "rux_entities.hpp.j2", context),
            Output(f"src/{stem}RuxEntities.cpp", "rux_entities.cpp.j2", context)]


def _includes(structs, document):
    headers = []
    for member in (m for s in structs for m in s.members):
        kind = member.type.kind
        header = (TIMESTAMP_HEADER if kind is Kind.TIMESTAMP
                  else document.bindings.rux_outside_entity_header(member.type.target, document.source)
                  if kind is Kind.INCLUDED_STRUCT
                  else None)
        if header and header not in headers:
            headers.append(header)
    return headers


def _struct(struct):
    return {
        "name": struct.name,
        "impl": struct.name + "Impl",
        "interface": cpp.qualified(struct),
        "message": protobuf.message_class(struct),
        "factory": factory(struct),
        "members": [_member(m) for m in struct.members],
    }


def _member(member):
    kind = member.type.kind
    target = member.type.target
    result = {
        "form": _FORMS[kind],
        "getter": member.getter,
        "setter": member.setter,
        "swapper": member.swapper,
        "type": cpp.value_type(member.type),
        "in_type": cpp.in_parameter(member.type),
        "parameter": cpp_parameter(member.name),
        "field": member.proto_accessor,
        "label": f"{member.owner.qualified_name}::{member.name}",
    }
    if kind is Kind.ENUM:
        result.update(proto_enum=protobuf.message_class(target), is_valid=protobuf.is_valid(target))
    elif kind is Kind.TIMESTAMP:
        result.update(entity=TIMESTAMP_ENTITY, view=member.name + "View_")
    elif kind.is_struct:
        result.update(entity=entity_class(target), view=member.name + "View_")
    elif kind is Kind.STRUCT_ARRAY:
        result.update(element=cpp.qualified(target), entity=entity_class(target))
    return result

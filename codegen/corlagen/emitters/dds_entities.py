"""The DDS data entities of a definition: per structure a class that implements the structure's
interface class directly on a DDS sample, and the exported factory of a default one. Behaviour lives
in the hand-written helpers of corla/dds/detail/binding; each accessor here is one call or one
load or store."""

from .. import cpp, dds
from ..model import Kind, Struct
from ..names import cpp_parameter, factory_symbol
from ..output import Output

NAME = "dds-entities"

# The methods of the entity class (the data-entity operations and the sample).
RESERVED_ACCESSORS = frozenset(["clone", "keyEquals", "cloneKey", "hasKey", "sample"])

_BINDING = "::vantor::corla::dds::detail::binding"


def outputs(document):
    package = document.package
    header = dds.header(package, "DdsEntities")
    structs = [_struct(d) for d in dds.in_dependency_order(package) if isinstance(d, Struct)]
    return [
        Output(f"include/{header}", "dds_entities.hpp.j2", {
            "package": package.name,
            "includes": [cpp.include(s) for s in package.structs] + [dds.header(package, "DdsTypes")]
            + document.bindings.dds_outside_entity_headers(),
            "structs": structs,
        }),
        Output(f"src/{cpp.stem(package)}DdsEntities.cpp", "dds_entities.cpp.j2", {
            "package": package.name, "header": header, "structs": structs,
        }),
    ]


def _entity_of(type_ref):
    return dds.TIMESTAMP_ENTITY if type_ref.kind is Kind.TIMESTAMP else dds.entity_class(type_ref.target)


def _access(member):
    """How the entity reaches the member: directly in the sample, or through a helper that keeps its
    views."""
    kind = member.type.kind
    if kind is Kind.ENUM:
        return "enum", None
    if kind in (Kind.TIMESTAMP, Kind.STRUCT, Kind.INCLUDED_STRUCT):
        return "nested", f"{_BINDING}::NestedEntity<{_entity_of(member.type)}>"
    if kind is Kind.STRUCT_ARRAY:
        return "struct sequence", f"{_BINDING}::StructSequence<{_entity_of(member.type)}>"
    if kind is Kind.DOUBLE_ARRAY:
        return "double sequence", f"{_BINDING}::NoCopySequence<double>"
    return "value", None


def _struct(struct):
    members = []
    for m in struct.members:
        access, helper = _access(m)
        members.append({
            "name": m.name,
            "label": f"{struct.qualified_name}::{m.name}",
            "field": cpp_parameter(m.name),
            "helper": helper,
            "helper_name": "m_" + m.name,
            "access": access,
            "getter": m.getter,
            "setter": m.setter,
            "swapper": m.swapper,
            "type": cpp.value_type(m.type),
            "in_type": cpp.in_parameter(m.type),
            "parameter": cpp_parameter(m.name),
            "interface_enum": cpp.value_type(m.type) if access == "enum" else None,
            "dds_enum": dds.member_type(m.type) if access == "enum" else None,
        })
    return {
        "name": struct.name,
        "entity": dds.entity_class(struct),
        "interface": cpp.qualified(struct),
        "sample": dds.sample_class(struct),
        "factory": factory_symbol("dds", "DataEntity", struct.traits_name),
        "members": members,
    }

"""The OPC UA binding of a definition's records: one entity class per record over plain member
fields and its embedded data values, the binding traits, and the four exported factories of each
record (DataEntity, Publisher, Subscriber, MrvSubscriber) over the hand-written templates of
corla/opcua/detail/ps/. Only flat records of booleans, 16-bit and 32-bit integers and doubles map
to OPC UA nodes; any other member is refused."""

from .. import cpp
from ..errors import DefinitionError
from ..model import Kind
from ..names import factory_symbol
from ..output import Output

NAME = "opcua-entities"

TRANSPORT = "opcua"

# The methods of the entity class (its data-entity operations and the conversion to data values).
RESERVED_ACCESSORS = frozenset(["clone", "keyEquals", "cloneKey", "hasKey", "copy", "getDataValueCount",
                                "setOpcUaDataValues", "getOpcUaDataValues"])

# Member kind: (accessor value type, index into UA_TYPES)
_TYPES = {
    Kind.BOOL: ("bool", "UA_TYPES_BOOLEAN"),
    Kind.INT16: ("short", "UA_TYPES_INT16"),
    Kind.UINT16: ("unsigned short", "UA_TYPES_UINT16"),
    Kind.INT32: ("int", "UA_TYPES_INT32"),
    Kind.DOUBLE: ("double", "UA_TYPES_DOUBLE"),
}

# kind: (file suffix, entity template, delegator template, further templates instantiated with them)
KINDS = {
    "Publisher": ("Publishers", "OpcUaPublisher", "OpcUaPublisherDelegator", ["OpcUaInstancePublisher"]),
    "Subscriber": ("Subscribers", "OpcUaSubscriber", "OpcUaSubscriberDelegator", []),
    "MrvSubscriber": ("MrvSubscribers", "OpcUaMrvSubscriber", "OpcUaMrvSubscriberDelegator", []),
}


def entity_class(struct):
    """"::generated::opcua::kupolrax::AzrotMeasurements"."""
    return f"::generated::opcua::{struct.package.name}::{struct.name}"


def factory(kind, struct):
    """"generated_opcua_Publisher_kupolrax_AzrotMeasurements"."""
    return factory_symbol(TRANSPORT, kind, struct.traits_name)


def outputs(document):
    package = document.package
    stem = cpp.stem(package)
    header = f"{package.name}/opcua/{stem}OpcUaEntities.hpp"
    records = [_record(s, document.source) for s in package.structs]
    context = {"namespace": package.name, "header": header, "interface_header": cpp.umbrella(package),
               "records": records, "kinds": list(KINDS)}
    result = [Output(f"include/{header}", "opcua_entities.hpp.j2", context),
              Output(f"src/{stem}OpcUaEntities.cpp", "opcua_entities.cpp.j2", context)]
    for kind, (suffix, entity, delegator, further) in KINDS.items():
        unit = dict(context, kind={"name": kind, "interface": f"::vantor::corla::ps::{kind}", "entity": entity,
                                   "delegator": delegator, "instantiated": [entity, delegator, *further]})
        result.append(Output(f"src/{stem}OpcUa{suffix}.cpp", "opcua_pubsub.cpp.j2", unit))
    return result


def _record(struct, source):
    members = []
    for m in struct.members:
        if m.type.kind not in _TYPES:
            raise DefinitionError(source, m.line, "OPC UA member type",
                                  f"{struct.name}.{m.name} is a {m.type.word}; an OPC UA record holds only "
                                  "boolean, int16, uint16, int32 and double members")
        value_type, ua_type = _TYPES[m.type.kind]
        members.append({"name": m.name, "field": f"m_{m.name}", "getter": m.getter, "setter": m.setter,
                        "type": value_type, "ua_type": ua_type,
                        "label": f"::{struct.package.name}::{struct.name}.{m.name}"})
    return {"name": struct.name, "interface": cpp.qualified(struct), "entity": entity_class(struct),
            "members": members, "factories": {kind: factory(kind, struct) for kind in [*KINDS, "DataEntity"]}}

"""The emitters, one per output kind. An emitter is a module with NAME and
``outputs(document) -> [corlagen.output.Output]``; it reads only the model."""

from . import cpp_interface, cpp_traits, proto_schema, rux_entities, rux_pubsub, rux_rr, service_description
from . import dds_entities, dds_idl, dds_pubsub, dds_types, opcua_entities
from . import python_module

EMITTERS = {
    module.NAME: module
    for module in (
        cpp_interface,
        cpp_traits,
        service_description,
        proto_schema,
        rux_entities,
        rux_pubsub,
        rux_rr,
        dds_types,
        dds_entities,
        dds_idl,
        dds_pubsub,
        opcua_entities,
        python_module,
    )
}

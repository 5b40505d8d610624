"""The emitters, one per output kind. An emitter is a module with NAME and
``outputs(document) -> [corlagen.output.Output]``; it reads only the model. An emitter whose classes
carry the members' accessors names, in RESERVED_ACCESSORS, the methods those classes already have:
a member whose accessor is one of them is refused by check_accessors before the emitter runs."""

from ..errors import DefinitionError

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


def check_accessors(emitter, document):
    """Refuses a member of the document's structures whose getter, setter or swapper is a method that
    the emitter's class has already: the generated class would not compile, or would call the wrong
    method."""
    reserved = getattr(emitter, "RESERVED_ACCESSORS", frozenset())
    for struct in document.package.structs:
        for member in struct.members:
            for accessor in member.accessors:
                if accessor in reserved:
                    raise DefinitionError(document.source, member.line, "names",
                                          f"member {member.name} of {struct.qualified_name}: its accessor "
                                          f"{accessor} is a method of the {emitter.NAME} class")

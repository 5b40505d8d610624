"""The emitters, one per output kind. An emitter is a module with NAME and
``outputs(document) -> [corlagen.output.Output]``; it reads only the model."""

from . import cpp_interface, cpp_traits, proto_schema, rux_entities, service_description

EMITTERS = {module.NAME: module for module in (cpp_interface, cpp_traits, service_description, proto_schema, rux_entities)}

from . import rux_pubsub  # noqa: E402

EMITTERS[rux_pubsub.NAME] = rux_pubsub

"""The rux publish/subscribe binding of a definition's structures: the data-type hash of each, and
its exported Publisher, Subscriber and MrvSubscriber factories over the hand-written templates of
corla/rux/detail/ps/. Each kind of entity is instantiated in translation units of its own, a few
structures to a unit where its templates are heavy, so that a parallel build spreads them."""

from .. import cpp
from ..output import Output
from ..names import factory_symbol
from .rux_entities import entity_class

NAME = "rux-pubsub"

TRANSPORT = "rux"

# kind: (file suffix, structures per translation unit, header of its templates, interface, entity
#        template, delegator template, further templates instantiated with them)
KINDS = {
    "Publisher": ("Publishers", 20, "corla/rux/detail/ps/RuxPublisherDelegator.hpp", "Publisher",
                  "RuxPublisher", "RuxPublisherDelegator", ["RuxInstancePublisher"]),
    # The queued subscriber is by far the heaviest to compile.
    "Subscriber": ("Subscribers", 5, "corla/rux/detail/ps/RuxSubscriberDelegator.hpp", "Subscriber",
                   "RuxSubscriber", "RuxSubscriberDelegator", []),
    "MrvSubscriber": ("MrvSubscribers", 20, "corla/rux/detail/ps/RuxMrvSubscriberDelegator.hpp", "MrvSubscriber",
                      "RuxMrvSubscriber", "RuxMrvSubscriberDelegator", []),
}


def factory(kind, struct):
    """"generated_rux_Publisher_kupolix_AzrotSv"."""
    return factory_symbol(TRANSPORT, kind, struct.traits_name)


def outputs(document):
    package = document.package
    stem = cpp.stem(package)
    header = f"{package.name}/rux/{stem}RuxPubSub.hpp"
    structs = [_struct(s, document) for s in package.structs]
    kinds = [_kind(kind, *spec) for kind, spec in KINDS.items()]
    context = {"namespace": package.name, "header": header, "interface_header": cpp.umbrella(package),
               "entities_header": f"{package.name}/rux/{stem}RuxEntities.hpp", "structs": structs, "kinds": kinds}
    result = [Output(f"include/{header}", "rux_pubsub.hpp.j2", context)]
    for kind in kinds:
        size = kind["per_unit"]
        units = [structs[i:i + size] for i in range(0, len(structs), size)]
        for number, unit in enumerate(units, 1):
            name = f"{stem}Rux{kind['suffix']}{number if len(units) > 1 else ''}.cpp"
            result.append(Output(f"src/{name}", "rux_pubsub.cpp.j2", dict(context, kind=kind, structs=unit)))
    return result


def _kind(kind, suffix, per_unit, templates_header, interface, entity, delegator, further):
    return {"name": kind, "suffix": suffix, "per_unit": per_unit, "templates_header": templates_header,
            "interface": f"::vantor::corla::ps::{interface}", "entity": entity, "delegator": delegator,
            "instantiated": [entity, delegator, *further]}


def _struct(struct, document):
    return {
        "name": struct.name,
        "interface": cpp.qualified(struct),
        "entity": entity_class(struct),
        "type_hash": f"0x{document.bindings.rux_structure_hash(struct, document.source):08x}u",
        "factories": {kind: factory(kind, struct) for kind in KINDS},
    }

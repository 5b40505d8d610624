"""The DDS publish/subscribe binding of a definition's structures: the exported Publisher,
Subscriber and MrvSubscriber factories of each (the transport object first), over the hand-written
templates of corla/dds/detail/ps/. The templates of each structure are instantiated in a translation
unit of their own kind, a few structures to a unit, so that a parallel build spreads them."""

from .. import cpp, dds
from ..names import factory_symbol
from ..output import Output

NAME = "dds-pubsub"

TRANSPORT = "dds"

# kind: (file suffix, structures per translation unit, factory template, interface)
KINDS = {
    "Publisher": ("Publishers", 10, "createPublisher", "Publisher"),
    "Subscriber": ("Subscribers", 5, "createSubscriber", "Subscriber"),
    "MrvSubscriber": ("MrvSubscribers", 10, "createMrvSubscriber", "MrvSubscriber"),
}


def factory(kind, struct):
    """"generated_dds_Publisher_kupolix_AzrotSv"."""
    return factory_symbol(TRANSPORT, kind, struct.traits_name)


def outputs(document):
    package = document.package
    stem = cpp.stem(package)
    header = dds.header(package, "DdsPubSub")
    structs = [_struct(s) for s in package.structs]
    kinds = [_kind(kind, *spec) for kind, spec in KINDS.items()]
    context = {"namespace": package.name, "header": header, "interface_header": cpp.umbrella(package),
               "entities_header": dds.header(package, "DdsEntities"),
               "topic_types_header": dds.header(package, "DdsTopicDataTypes"), "structs": structs, "kinds": kinds}
    result = [Output(f"include/{header}", "dds_pubsub.hpp.j2", context)]
    for kind in kinds:
        size = kind["per_unit"]
        units = [structs[i:i + size] for i in range(0, len(structs), size)]
        for number, unit in enumerate(units, 1):
            name = f"{stem}Dds{kind['suffix']}{number if len(units) > 1 else ''}.cpp"
            result.append(Output(f"src/{name}", "dds_pubsub.cpp.j2", dict(context, kind=kind, structs=unit)))
    return result


def _kind(kind, suffix, per_unit, create, interface):
    return {"name": kind, "suffix": suffix, "per_unit": per_unit, "create": create,
            "interface": f"::vantor::corla::ps::{interface}"}


def _struct(struct):
    return {
        "name": struct.name,
        "interface": cpp.qualified(struct),
        "entity": dds.entity_class(struct),
        "factories": {kind: factory(kind, struct) for kind in KINDS},
    }

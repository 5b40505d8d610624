"""The abstract classes of a definition: one header per structure (data-entity class), enumeration
and command interface (its four classes), with the declarations of their type traits, and one header
that includes them all. Exceptions are classes of the package that defines them, not generated."""

from .. import cpp
from ..model import Enum, Interface, Kind, Struct
from ..names import cpp_parameter
from ..output import Output

NAME = "cpp-interface"

# The methods of the structure class (its data-entity operations).
RESERVED_ACCESSORS = frozenset(["clone", "keyEquals", "cloneKey", "hasKey"])

_KIND_HEADERS = {
    Kind.TIMESTAMP: "vantor/corla/types/Timestamp.hpp",
    Kind.DOUBLE_ARRAY: "corla/utility/shared_vector.hpp",
}


def outputs(document):
    package = document.package
    result, headers = [], []
    for definition in package.definitions:
        for cls, template, context in _HEADERS:
            if isinstance(definition, cls):
                headers.append(cpp.include(definition))
                result.append(Output(f"include/{headers[-1]}", template, context(definition)))
    result.append(Output(f"include/{cpp.umbrella(package)}", "umbrella.hpp.j2",
                         {"package": package.name, "headers": headers}))
    return result


def _includes(type_refs):
    """The headers of the types named, in order of first use."""
    headers = []
    for type_ref in type_refs:
        target = type_ref.target
        header = cpp.include(target) if target is not None else _KIND_HEADERS.get(type_ref.kind)
        if header and header not in headers:
            headers.append(header)
    return headers


def _traits(package, qualified_names):
    return [cpp.traits(e) for e in package.traits() if e.qualified_name in qualified_names]


def _struct(struct):
    members = [{
        "getter": m.getter,
        "setter": m.setter,
        "swapper": m.swapper,
        "type": cpp.value_type(m.type),
        "in_type": cpp.in_parameter(m.type),
        "parameter": cpp_parameter(m.name),
    } for m in struct.members]
    return {
        "namespace": struct.package.name,
        "name": struct.name,
        "qualified": cpp.qualified(struct),
        "includes": _includes(m.type for m in struct.members),
        "members": members,
        "traits": _traits(struct.package, {struct.qualified_name}),
    }


def _enum(enum):
    return {
        "namespace": enum.package.name,
        "name": enum.name,
        "enumerators": [{"name": e.name, "value": e.value} for e in enum.enumerators],
    }


def _methods(interface, asynchronous):
    return [{
        "name": m.name,
        "result": cpp.result(m, asynchronous),
        "parameters": ", ".join(f"{cpp.in_parameter(a.type)} {cpp_parameter(a.name)}" for a in m.arguments),
    } for m in interface.methods]


def _interface(interface):
    return {
        "namespace": interface.package.name,
        "sync_service": interface.sync_service.name,
        "async_service": interface.async_service.name,
        "sync_client": interface.sync_client.name,
        "async_client": interface.async_client.name,
        "includes": _includes(a.type for m in interface.methods for a in m.arguments),
        "sync_methods": _methods(interface, False),
        "async_methods": _methods(interface, True),
        "traits": _traits(interface.package, {c.qualified_name for c in interface.classes}),
    }


_HEADERS = [
    (Struct, "struct.hpp.j2", _struct),
    (Enum, "enum.hpp.j2", _enum),
    (Interface, "interface.hpp.j2", _interface),
]

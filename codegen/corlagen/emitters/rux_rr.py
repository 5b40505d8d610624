"""The rux request/reply binding of a definition's command interfaces: per interface the method
descriptors, the asynchronous and synchronous clients with their factories, the server binding
(request dispatcher), the synchronous adapter and the two service-registration factories. The
behaviour lives in the hand-written templates under corla/rux/detail/rr/; what is generated is one
descriptor, one stub, one dispatch case and one adapter method per method."""

from .. import cpp, protobuf
from ..errors import DefinitionError
from ..model import Kind
from ..names import cpp_parameter, factory_symbol, protobuf_accessor
from ..output import Output
from .rux_entities import entity_class

NAME = "rux-rr"

TRANSPORT = "rux"

_SCALARS = {Kind.BOOL, Kind.DOUBLE, Kind.FLOAT, Kind.INT32, Kind.UINT32, Kind.UINT64, Kind.STRING}


def entities_header(package):
    """The header of the package's rux data entities."""
    return f"{package.name}/rux/{cpp.stem(package)}RuxEntities.hpp"


def exceptions_header(package):
    return f"{package.name}/rux/{cpp.stem(package)}RrExceptions.hpp"


def outputs(document):
    package = document.package
    exceptions = _declared_exceptions(package)
    result = [Output(f"include/{exceptions_header(package)}", "rux_rr_exceptions.hpp.j2", {
        "namespace": package.name,
        "includes": [document.bindings.rux_exception_header(e, document.source) for e in exceptions],
        "exceptions": [_exception(e) for e in exceptions],
    })]
    for interface in package.interfaces:
        context = _interface(interface, document)
        result += [
            Output(f"include/{context['header']}", "rux_rr.hpp.j2", context),
            Output(f"src/{interface.name}Client.cpp", "rux_rr_client.cpp.j2", context),
            Output(f"src/{interface.name}Service.cpp", "rux_rr_service.cpp.j2", context),
        ]
    return result


def _declared_exceptions(package):
    found = []
    for method in (m for i in package.interfaces for m in i.methods):
        if method.throws is not None and method.throws not in found:
            found.append(method.throws)
    return found


def _field_name(exception):
    """The name of the method result's field that carries the exception: "exKravException"."""
    return "ex" + exception.name


def _exception(exception):
    return {
        "name": exception.name,
        "descriptor": exception.name + "Field",
        "qualified": cpp.qualified(exception),
        "impl": f"::{exception.package.name}::rux::{exception.name}Impl",
        "accessor": protobuf_accessor(_field_name(exception)),
    }


def _interface(interface, document):
    package = interface.package
    pbns = protobuf.namespace(package)
    name = interface.name
    methods = [_method(m, pbns, document.source) for m in interface.methods]
    return {
        "namespace": package.name,
        "interface": name,
        "header": f"{package.name}/rux/{name}Rr.hpp",
        "interface_header": cpp.include(interface),
        "exceptions_header": exceptions_header(package),
        "entities_header": entities_header(package) if any(m["structures"] for m in methods) else None,
        "pb_header": protobuf.header(package),
        "type_hash": f"0x{document.bindings.rux_interface_hash(interface, document.source):08x}",
        "request": f"{pbns}::{name}_Request",
        "reply": f"{pbns}::{name}_Reply",
        "return_": f"{pbns}::{name}_Return",
        "call": f"{pbns}::{name}_Call",
        "sync_service": "::" + interface.sync_service.qualified_name,
        "async_service": "::" + interface.async_service.qualified_name,
        "sync_client": "::" + interface.sync_client.qualified_name,
        "async_client": "::" + interface.async_client.qualified_name,
        "sync_service_factory": _registration(interface.sync_service),
        "async_service_factory": _registration(interface.async_service),
        "sync_client_factory": factory_symbol(TRANSPORT, "Client", interface.sync_client.traits_name),
        "async_client_factory": factory_symbol(TRANSPORT, "Client", interface.async_client.traits_name),
        "methods": methods,
    }


def _registration(interface_class):
    return factory_symbol(TRANSPORT, "Server_registerService", interface_class.traits_name)


def _method(method, pbns, source):
    interface = method.interface.name
    arguments = [_argument(a, method, source) for a in method.arguments]
    throws = method.throws
    return {
        "name": method.name,
        "descriptor": f"{interface}_{method.name}",
        "out": f"{pbns}::{interface}_{method.name}_Out",
        "accessor": method.proto_accessor,
        "case": method.proto_case,
        "declared": f"::{method.interface.package.name}::rux::methods::{throws.name}Field" if throws else
                    "::vantor::corla::rux::detail::rr::NoDeclaredException",
        "declared_exception": cpp.qualified(throws) if throws else "void",
        "parameters": ", ".join(f"{cpp.in_parameter(a.type)} {cpp_parameter(a.name)}" for a in method.arguments),
        "forward": ", ".join(cpp_parameter(a.name) for a in method.arguments),
        "arguments": arguments,
        "reads_in": any(not a.type.kind.is_struct for a in method.arguments),
        "structures": any(a.type.kind.is_struct for a in method.arguments),
        "server_arguments": ", ".join(a["read"] for a in arguments),
    }


def _argument(argument, method, source):
    """How a client puts the argument into the In message `_in`, and how the server reads it back
    from `_in` (or, for a structure, views it inside `_request`). The templates' locals start with an
    underscore, which no name of a document can (see the templates)."""
    kind = argument.type.kind
    field = argument.proto_accessor
    parameter = cpp_parameter(argument.name)
    rr = "::vantor::corla::rux::detail::rr"
    if kind in _SCALARS:
        read = f"::std::string(_in.{field}())" if kind is Kind.STRING else f"_in.{field}()"
        return {"put": f"_in.set_{field}({parameter});", "read": read}
    if kind in (Kind.UINT16, Kind.INT16):
        return {"put": f"_in.set_{field}({parameter});",
                "read": f"static_cast<{cpp.value_type(argument.type)}>(_in.{field}())"}
    if kind is Kind.ENUM:
        enum = argument.type.target
        pb_enum = protobuf.message_class(enum)
        return {"put": f'_in.set_{field}({rr}::putEnumeration<{pb_enum}>({parameter}, &{protobuf.is_valid(enum)}, "{argument.name}"));',
                "read": f"static_cast<{cpp.qualified(enum)}>(_in.{field}())"}
    if kind.is_struct:
        struct = argument.type.target
        entity = entity_class(struct)
        return {"put": f'{rr}::putStructure<{entity}>({parameter}, "{argument.name}", *_in.mutable_{field}());',
                "read": f"{rr}::viewStructure<{entity}, {cpp.qualified(struct)}>(_request, "
                        f"_request->mutable_data()->mutable_{method.proto_accessor}()->mutable_{field}())"}
    raise DefinitionError(source, argument.line, "rux request/reply",
                          f"{method.interface.name}.{method.name}: a {kind.value} argument is not supported")

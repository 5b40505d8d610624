"""The protobuf schema of a definition for the rux binding ("Kupolix.proto"): a data message per
structure, and per command interface an In and an Out message per method with the call, request,
return and reply messages around them, in definition order; the enumerations apart, in theirs."""

from .. import protobuf
from ..errors import DefinitionError
from ..model import Interface, Kind, Struct
from ..output import Output

NAME = "proto"


def outputs(document):
    package = document.package
    if package.exceptions:
        raise DefinitionError(document.source, package.exceptions[0].line, "proto schema",
                              f"package {package.name} defines an exception; the schema takes exceptions "
                              "from the included definitions only")
    messages = []
    for definition in package.definitions:
        if isinstance(definition, Struct):
            messages.append(_message(definition.name, [protobuf.field(m.number, m.name, m.type)
                                                       for m in definition.members]))
        elif isinstance(definition, Interface):
            messages += _interface(definition, document.source)
    return [Output(f"proto/{protobuf.file_name(package)}", "schema.proto.j2", {
        "package": protobuf.package(package),
        "imports": protobuf.imports(document),
        "enums": [{"name": e.name, "enumerators": e.enumerators} for e in package.enums],
        "messages": messages,
    })]


def _message(name, fields, oneof=None):
    return {"name": name, "fields": fields, "oneof": oneof}


def _optional(number, name, type_):
    return {"label": "optional", "type": type_, "name": name, "number": number, "options": ""}


def _required(number, name, type_):
    return {"label": "required", "type": type_, "name": name, "number": number, "options": ""}


def _interface(interface, source):
    """In messages, call, request, Out messages, return, reply."""
    name = interface.name
    own = f".{protobuf.package(interface.package)}.{name}"
    ins = [_message(f"{name}_{m.name}_In", [protobuf.field(a.number, a.name, a.type) for a in m.arguments])
           for m in interface.methods]
    outs = [_message(f"{name}_{m.name}_Out", _result(m, source)) for m in interface.methods]
    call = _message(f"{name}_Call", [], _oneof("request", interface, "In"))
    ret = _message(f"{name}_Return", [], _oneof("reply", interface, "Out"))
    request = _message(f"{name}_Request", [_required(1, "header", protobuf.REQUEST_HEADER),
                                            _required(2, "data", f"{own}_Call")])
    reply = _message(f"{name}_Reply", [_required(1, "header", protobuf.REPLY_HEADER),
                                        _optional(2, "data", f"{own}_Return")])
    return ins + [call, request] + outs + [ret, reply]


def _oneof(oneof_name, interface, kind):
    own = f".{protobuf.package(interface.package)}.{interface.name}"
    return {"name": oneof_name, "alternatives": [
        {"type": f"{own}_{m.name}_{kind}", "name": m.name, "number": m.number} for m in interface.methods]}


def _result(method, source):
    """The string result, optional beside the exception when the method declares one."""
    if method.result.kind is not Kind.STRING:
        raise DefinitionError(source, method.line, "proto schema",
                              f"method {method.name} returns {method.result.word}; the schema carries string results")
    if method.throws is None:
        return [_required(1, "retval", "string")]
    return [_optional(1, "retval", "string"),
            _optional(2, "ex" + method.throws.name, protobuf.reference(method.throws))]

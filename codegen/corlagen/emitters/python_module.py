"""The Python extension module of a definition of flat records: Mod<Stem> with the submodule <Stem>,
holding for every structure the record class and its seven companion classes over the hand-written
templates of corla/python/. One registration function bind_<Stem>_<NNNN> per structure, in
definition order, each in a translation unit of its own, and the module entry that calls them."""

from .. import cpp
from ..errors import DefinitionError
from ..model import Kind
from ..output import Output

NAME = "python-module"

# The methods of the Python record class (corla/python/RecordClasses.hpp), which the accessors join.
RESERVED_ACCESSORS = frozenset(["clone", "cloneKey", "keyEquals", "hasKey", "_internalReadDa", "_internalWriteDa",
                                "staticGetSubscriber", "staticGetPublisher", "staticGetMrvSubscriber",
                                "staticGetDataEventFilter", "staticCreateDataEntity", "staticCreateDataEntityDa",
                                "staticMakeVector", "staticSubscribe", "staticSubscribeAsync",
                                "staticSubscribeAsyncNotifier"])

# Member kinds a record may hold: single values that Python carries as bool, int or float.
_VALUE_KINDS = {Kind.BOOL, Kind.INT16, Kind.UINT16, Kind.INT32, Kind.UINT32, Kind.DOUBLE, Kind.FLOAT}


def module_name(package):
    """"ModKupolrax"."""
    return "Mod" + cpp.stem(package)


def binding_function(package, number):
    """"bind_Kupolrax_0001" for the first structure."""
    return f"bind_{cpp.stem(package)}_{number:04d}"


def outputs(document):
    package = document.package
    stem = cpp.stem(package)
    records = [_record(package, number, struct, document.source)
               for number, struct in enumerate(package.structs, 1)]
    result = [Output(f"src/{module_name(package)}.cpp", "python_module.cpp.j2", {
        "module": module_name(package),
        "submodule": stem,
        "functions": [r["function"] for r in records],
    })]
    for record in records:
        result.append(Output(f"src/{stem}Python{record['number']:04d}.cpp", "python_record.cpp.j2", record))
    return result


def _record(package, number, struct, source):
    for member in struct.members:
        if member.type.kind not in _VALUE_KINDS:
            raise DefinitionError(source, member.line, "python record",
                                  f"member {member.name} of {struct.qualified_name} is a {member.type.kind.value}: "
                                  "a Python record holds single numbers and booleans only")
    return {
        "number": number,
        "function": binding_function(package, number),
        "name": struct.name,
        "qualified": cpp.qualified(struct),
        "header": cpp.include(struct),
        "members": [{"name": m.name, "getter": m.getter, "setter": m.setter} for m in struct.members],
    }

"""The DDS types of a definition as IDL, for DDS implementations that compile IDL: Cyclone DDS
serves as the independent encoder and decoder against which the tests compare the codec. Two forms,
appendable and final (XCDR1 is compared on the final form), each in a module of its own so that both
compile into one program, and a header that pairs each member of the C structures that the IDL
compiler makes with the member of the sample class."""

from .. import cpp, dds
from ..model import Enum, Kind
from ..output import Output

NAME = "dds-idl"

FORMS = ("appendable", "final")

_IDL_TYPES = {
    Kind.BOOL: "boolean", Kind.DOUBLE: "double", Kind.FLOAT: "float", Kind.INT16: "short",
    Kind.INT32: "long", Kind.UINT16: "unsigned short", Kind.UINT32: "unsigned long", Kind.STRING: "string",
}

# Words of IDL 4 that no identifier may spell in any case; such an identifier is escaped with "_".
_IDL_KEYWORDS = frozenset("""
abstract any alias attribute bitfield bitmask bitset boolean case char component connector const
consumes context custom default double exception emits enum eventtype factory false finder fixed float
getraises getter home import in inout interface local long manages map mirrorport module multiple
native object octet oneway out primarykey private port porttype provides public publishes raises
readonly setraises setter sequence short string struct supports switch true truncatable typedef typeid
typename typeprefix unsigned union uses valuebase valuetype void wchar wstring int8 uint8 int16 int32
int64 uint16 uint32 uint64
""".split())

_TIMESTAMP = {"name": "Timestamp", "c_name": "Timestamp", "sample": dds.TIMESTAMP_SAMPLE,
              "fields": [{"name": "timestamp", "c_name": "timestamp", "field": "timestamp", "idl": "double"}]}


def outputs(document):
    package = document.package
    modules = [{"path": ["vantor", "corla", "types"], "definitions": [_TIMESTAMP]}]
    used = _used_outside(package)
    modules += [{"path": [p.name], "definitions": [_definition(d) for d in dds.in_dependency_order(p) if d in used]}
                for p in document.packages[:-1]]
    own = [_definition(d) for d in dds.in_dependency_order(package)]
    own += [_placeholder(p) for p in dds.placeholders(package)]
    modules.append({"path": [package.name], "definitions": own})
    structs = [(m["path"], d) for m in modules for d in m["definitions"] if d["fields"] is not None]

    result = [Output(f"idl/{package.name}_{form}.idl", "dds.idl.j2", {
        "module": f"{package.name}_{form}", "extensibility": form, "modules": modules,
    }) for form in FORMS]
    result.append(Output(f"idl/{cpp.stem(package)}CycloneFields.hpp", "dds_cyclone_fields.hpp.j2", {
        "package": package.name,
        "forms": [{"appendable": "true" if form == "appendable" else "false",
                   "structs": [_c_struct(f"{package.name}_{form}", path, d) for path, d in structs]}
                  for form in FORMS],
        "headers": [f"{package.name}_{form}.h" for form in FORMS],
        "sample_headers": [dds.header(package, "DdsTypes")]
        + ([dds.header(package, "DdsPlaceholders")] if package.interfaces else []),
    }))
    return result


def _used_outside(package):
    """The types of included definitions that the package's structures hold, with what they hold."""
    used = []

    def visit(definition):
        if definition in used:
            return
        used.append(definition)
        for member in getattr(definition, "members", []):
            if member.type.target is not None:
                visit(member.type.target)

    for struct in package.structs:
        for member in struct.members:
            target = member.type.target
            if target is not None and target.package is not package:
                visit(target)
    return used


def _escape(name):
    return "_" + name if name.lower() in _IDL_KEYWORDS else name


def _idl_type(type_ref):
    """The IDL spelling of a member's type; named types are scoped from the root, with "@" standing for
    the module of the form."""
    kind = type_ref.kind
    if kind in _IDL_TYPES:
        return _IDL_TYPES[kind]
    if kind is Kind.TIMESTAMP:
        return "::@::vantor::corla::types::Timestamp"
    if kind is Kind.DOUBLE_ARRAY:
        return f"sequence<double, {type_ref.bound}>"
    target = type_ref.target
    name = f"::@::{target.package.name}::{_escape(target.name)}"
    if kind is Kind.STRUCT_ARRAY:
        return f"sequence<{name}, {type_ref.bound}>"
    return name


def _definition(definition):
    if isinstance(definition, Enum):
        return {"name": _escape(definition.name), "enumerators": [_escape(e.name) for e in definition.enumerators],
                "fields": None}
    return {
        "name": _escape(definition.name),
        "c_name": definition.name,
        "sample": dds.sample_class(definition),
        "fields": [{"name": _escape(m.name), "c_name": m.name, "field": f.field, "idl": _idl_type(m.type)}
                   for m, f in zip(definition.members, dds.fields(definition))],
    }


def _placeholder(sample):
    return {"name": sample.name, "c_name": sample.name, "sample": f"::{sample.type_name}",
            "fields": [{"name": "dummy", "c_name": "dummy", "field": "dummy", "idl": "octet"}]}


def _c_struct(module, path, definition):
    c_type = "_".join([module, *path, definition["c_name"]])
    fields = [{"sample_field": f["field"], "c_field": f["c_name"]} for f in definition["fields"]]
    return {"sample": definition["sample"], "c_type": c_type, "fields": fields}

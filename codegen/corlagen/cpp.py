"""C++ spelling of the model's types. Every type is written fully qualified from the global
namespace: inside a class a method may carry a type's name (`DoorOpMode(::kupolix::DoorOpMode)`),
and inside a binding's namespace a relative name may mean something else."""

from .model import Kind

NUMBERS = {
    Kind.BOOL: "bool",
    Kind.DOUBLE: "double",
    Kind.FLOAT: "float",
    Kind.INT16: "::std::int16_t",
    Kind.INT32: "::std::int32_t",
    Kind.UINT16: "::std::uint16_t",
    Kind.UINT32: "::std::uint32_t",
    Kind.UINT64: "::std::uint64_t",
}
STRING = "::std::string"
TIMESTAMP = "::vantor::corla::types::Timestamp"
FUTURE = "::vantor::corla::future"


def qualified(definition):
    """"::kupolix::AzrotSv"."""
    return "::" + definition.qualified_name


def value_type(type_ref):
    """The representation of a member, an argument or a result."""
    kind = type_ref.kind
    if kind in NUMBERS:
        return NUMBERS[kind]
    if kind is Kind.STRING:
        return STRING
    if kind is Kind.ENUM:
        return qualified(type_ref.target)
    if kind is Kind.TIMESTAMP:
        return f"::std::shared_ptr<{TIMESTAMP}>"
    if kind.is_struct:
        return f"::std::shared_ptr<{qualified(type_ref.target)}>"
    if kind is Kind.DOUBLE_ARRAY:
        return "::vantor::corla::shared_vector<const double>"
    if kind is Kind.STRUCT_ARRAY:
        return f"::std::vector<::std::shared_ptr<{qualified(type_ref.target)}>>"
    if kind is Kind.VOID:
        return "void"
    raise ValueError(f"no C++ type for {kind}")


def in_parameter(type_ref):
    """Setter and argument passing: numbers, booleans and enumerations by value, the rest by const
    reference."""
    spelled = value_type(type_ref)
    return spelled if type_ref.kind.is_by_value else f"const {spelled}&"


def result(method, asynchronous):
    spelled = value_type(method.result)
    return f"{FUTURE}<{spelled}>" if asynchronous else spelled


def include(definition):
    """The header that declares a definition's class, generated or outside: "kupolix/AzrotSv.hpp"."""
    return f"{definition.package.name}/{definition.name}.hpp"


def stem(package):
    """A package's name as the start of its files' names: "Kupolix"."""
    return package.name[0].upper() + package.name[1:]


def umbrella(package):
    """The header that includes every generated class of a package: "kupolix/Kupolix.hpp"."""
    return f"{package.name}/{stem(package)}.hpp"


def traits(entry):
    """The template arguments and the name of one type-traits specialisation."""
    return {"type": "::" + entry.qualified_name, "flag": "true" if entry.flag else "false", "name": entry.name}


def string_literal_lines(data):
    """`data` as C++ string literals, one per line of it, for a byte-exact embedding: quotes,
    backslashes and every byte outside printable ASCII are escaped (octal escapes always take three
    digits, so a following digit cannot join them)."""
    *lines, rest = data.split(b"\n")
    literals = ['"' + "".join(map(_escape, line)) + '\\n"' for line in lines]
    if rest:
        literals.append('"' + "".join(map(_escape, rest)) + '"')
    return literals


def _escape(byte):
    if byte in b'"\\':
        return "\\" + chr(byte)
    if 0x20 <= byte < 0x7F:
        return chr(byte)
    return f"\\{byte:03o}"

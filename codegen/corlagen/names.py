"""Name rules shared by the loader and the emitters."""

import re

IDENTIFIER = re.compile(r"[A-Za-z][A-Za-z0-9_]*")

# C++ keywords and alternative tokens, and the standard macros that a name would collide with.
CPP_RESERVED = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern
false float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
operator or or_eq private protected public register reinterpret_cast requires return short signed
sizeof static static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
NULL EOF assert errno offsetof stdin stdout stderr linux unix
""".split())

# The words that protoc (3.21) renames in C++ with a trailing underscore: the C++11 keywords and
# alternative tokens, not the later keywords nor the standard macros.
_PROTOC_RENAMED = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char class compl const
constexpr const_cast continue decltype default delete do double dynamic_cast else enum explicit
export extern false float for friend goto if inline int long mutable namespace new noexcept not
not_eq nullptr operator or or_eq private protected public register reinterpret_cast return short
signed sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
""".split())


def is_identifier(name):
    """A letter, then letters, digits and single underscores (a double underscore is reserved in
    C++)."""
    return IDENTIFIER.fullmatch(name) is not None and "__" not in name


def cpp_parameter(name):
    """A parameter or field name that compiles: a reserved word gets a trailing underscore, as
    protoc does for its fields."""
    return name + "_" if name in CPP_RESERVED else name


def factory_symbol(transport, kind, traits_name):
    """The exported factory of a binding: "generated_rux_Publisher_kupolix_AzrotSv",
    "generated_dds_DataEntity_kupolix_AzrotSv", "generated_rux_Server_registerService_kupolix_AzrotCmds"."""
    return f"generated_{transport}_{kind}_{traits_name}"


def protobuf_accessor(name):
    """protoc's C++ accessor stem of a field or oneof alternative: the name in lower case, with a
    trailing underscore when that is a reserved word ("trackParamStruct" -> "trackparamstruct",
    "class" -> "class_")."""
    lowered = name.lower()
    return lowered + "_" if lowered in _PROTOC_RENAMED else lowered


def protobuf_case(name):
    """protoc's oneof case constant of an alternative: "MoveTo" -> "kMoveTo", "lamp_00" ->
    "kLamp00"."""
    result, upper_next = "k", True
    for char in name:
        if char == "_":
            upper_next = True
        elif char.isdigit():
            result += char
            upper_next = True
        else:
            result += char.upper() if upper_next else char
            upper_next = False
    return result

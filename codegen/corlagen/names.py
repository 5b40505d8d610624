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


def is_identifier(name):
    """A letter, then letters, digits and single underscores (a double underscore is reserved in
    C++)."""
    return IDENTIFIER.fullmatch(name) is not None and "__" not in name


def cpp_parameter(name):
    """A parameter or field name that compiles: a reserved word gets a trailing underscore, as
    protoc does for its fields."""
    return name + "_" if name in CPP_RESERVED else name

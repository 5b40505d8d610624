"""The definitions of the type traits of a definition's classes: every structure and the four
classes of every command interface. Every libraryName points to one string."""

from .. import cpp
from ..output import Output

NAME = "cpp-traits"


def outputs(document):
    package = document.package
    entries = package.traits()
    return [Output(f"src/{cpp.stem(package)}Traits.cpp", "traits.cpp.j2", {
        "package": package.name,
        "classes": [e.type_name for e in entries],
        "traits": [cpp.traits(e) for e in entries],
    })]

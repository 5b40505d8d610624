"""The definitions of the type traits of a definition's classes: every structure and the four
classes of every command interface. Every libraryName points to one string."""

from .. import cpp
from ..output import Output

NAME = "cpp-traits"


def outputs(document):
    package = document.package
    name = package.name[0].upper() + package.name[1:]
    traits = [{"type": "::" + e.qualified_name, "flag": "true" if e.flag else "false", "name": e.name}
              for e in package.traits()]
    return [Output(f"src/{name}Traits.cpp", "traits.cpp.j2",
                   {"package": package.name, "umbrella": cpp.umbrella(package), "traits": traits})]

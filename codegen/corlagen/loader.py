"""Builds the model of a definition document: layout, grammar, names and types checked, every
member classified, every name resolved. Any failure raises DefinitionError naming the line."""

import hashlib
import os
import re
import xml.parsers.expat

from . import bindings, grammar, layout
from .errors import DefinitionError
from .model import (Argument, Document, Enum, Enumerator, Exception_, Interface, Kind, Member, Method,
                    Package, Struct, TypeRef)
from .names import CPP_RESERVED, is_identifier

# Type words and their kinds, by where they may stand.
MEMBER_TYPES = {
    "boolean": Kind.BOOL, "double": Kind.DOUBLE, "float": Kind.FLOAT, "int16_t": Kind.INT16,
    "int32_t": Kind.INT32, "uint16_t": Kind.UINT16, "uint32_t": Kind.UINT32, "string": Kind.STRING,
    "timestamp": Kind.TIMESTAMP, "nonBasic": None,
}
ARGUMENT_TYPES = {
    "boolean": Kind.BOOL, "double": Kind.DOUBLE, "int32_t": Kind.INT32, "uint32_t": Kind.UINT32,
    "uint64_t": Kind.UINT64, "string": Kind.STRING, "nonBasic": None,
}
RESULT_TYPES = {"string": Kind.STRING, "void": Kind.VOID}

# Operations that the interface classes already have, so no method may take their names.
INTERFACE_OPERATIONS = {"serviceDescription", "getCorla", "close", "asyncConnect", "registerConnectionListener"}

_ARRAY = re.compile(r"\(([1-9][0-9]*)\)")


def load(path):
    with open(path, "rb") as file:
        document = parse(file.read(), os.path.basename(path))
    document.bindings = bindings.load(path)
    return document


def parse(data, source):
    root = grammar.build(layout.scan(data, source), source)
    _check_well_formed(data, source)
    document = _Builder(source).document(data, root)
    document.bindings = bindings.BindingData(bindings.path_for(source))
    return document


def check_counts(document, expected):
    """Compares the counts of the document's own package with `expected` ({"structures": 20, ...})."""
    package = document.package
    actual = package.counts()
    for what, count in expected.items():
        if what not in actual:
            raise ValueError(f"unknown count {what!r}; known: {', '.join(actual)}")
        if actual[what] != count:
            raise DefinitionError(document.source, package.line, "counts",
                                  f"package {package.name} has {actual[what]} {what}, expected {count}")


def _check_well_formed(data, source):
    # The layout and grammar checks cover what this document form allows; expat confirms that the
    # result is XML for every other reader.
    parser = xml.parsers.expat.ParserCreate()
    try:
        parser.Parse(data, True)
    except xml.parsers.expat.ExpatError as error:
        raise DefinitionError(source, error.lineno, "layout", f"not well-formed XML: {error}") from None


class _Builder:
    def __init__(self, source):
        self.source = source
        self.packages = {}

    def fail(self, line, rule, detail):
        raise DefinitionError(self.source, line, rule, detail)

    def document(self, data, root):
        self.collect(root)
        return Document(self.source, data, hashlib.sha256(data).hexdigest(), list(self.packages.values()))

    def collect(self, types):
        """Included definitions first, each package complete before the next one."""
        children = types.children
        if children[0].name == "include":
            include, children = children[0], children[1:]
            self.collect(include.children[0])
            included = list(self.packages)[-1]
            if include.get("href") != included + ".xml":
                self.fail(include.line, "grammar", f'the include of package {included} has href "{included}.xml"')
        self.package(children[0])

    def package(self, element):
        name = element.get("name")
        self.check_name(element, "package")
        if name in self.packages:
            self.fail(element.line, "names", f"package {name} is defined twice")
        package = Package(name, element.line)
        self.packages[name] = package
        self.reserve_names(package, element)
        build = {"struct": self.struct, "exception": self.exception, "enum": self.enum, "interface": self.interface}
        for child in element.children:
            package.definitions.append(build[child.name](package, child))

    def reserve_names(self, package, element):
        """Definitions, the extra interface classes and (unscoped) enumerators share one namespace."""
        taken = {}

        def take(name, line, what):
            if name in taken:
                self.fail(line, "names", f"{what} {name} clashes with {taken[name]}")
            taken[name] = f"the {what} of line {line}"

        for child in element.children:
            self.check_name(child, child.name)
            take(child.get("name"), child.line, child.name)
            if child.name == "interface":
                for extra in ("Async{}", "{}Sync", "{}Async"):
                    take(extra.format(child.get("name")), child.line, "interface class")
            for grandchild in child.children:
                if grandchild.name == "enumerator":
                    self.check_name(grandchild, "enumerator")
                    take(grandchild.get("name"), grandchild.line, "enumerator")

    def check_name(self, element, what, reserved_allowed=False):
        name = element.get("name")
        if not is_identifier(name):
            self.fail(element.line, "names", f"{what} name {name!r} is not an identifier "
                      "(a letter, then letters, digits and single underscores)")
        if name in CPP_RESERVED and not reserved_allowed:
            self.fail(element.line, "names", f"{what} name {name} is a reserved word in C++")

    def check_unique(self, elements, what, owner):
        # Distinct in more than letter case: protobuf accessors are the names in lower case.
        seen = {}
        for element in elements:
            key = element.get("name").lower()
            if key in seen:
                self.fail(element.line, "names", f"{what} {element.get('name')} of {owner} clashes with "
                          f"{seen[key]} (names must differ in more than letter case)")
            seen[key] = f"the {what} of line {element.line}"

    def members(self, package, element, owner):
        self.check_unique(element.children, "member", owner)
        members = []
        for index, child in enumerate(element.children):
            self.check_name(child, "member", reserved_allowed=True)
            members.append(Member(child.get("name"), child.line, index,
                                  self.type_ref(package, child, MEMBER_TYPES, "member")))
        return members

    def struct(self, package, element):
        struct = Struct(element.get("name"), element.line, package)
        struct.members = self.members(package, element, f"structure {struct.name}")
        for member in struct.members:
            member.owner = struct
            if struct.name in member.accessors:
                self.fail(member.line, "names", f"an accessor of member {member.name} is named like its structure")
        return struct

    def exception(self, package, element):
        exception = Exception_(element.get("name"), element.line, package)
        exception.members = self.members(package, element, f"exception {exception.name}")
        return exception

    def enum(self, package, element):
        return Enum(element.get("name"), element.line, package,
                    enumerators=[Enumerator(child.get("name"), child.line, value)
                                 for value, child in enumerate(element.children)])

    def interface(self, package, element):
        interface = Interface(element.get("name"), element.line, package)
        self.check_unique(element.children, "method", f"interface {interface.name}")
        class_names = {c.name for c in interface.classes}
        for index, child in enumerate(element.children):
            self.check_name(child, "method")
            name = child.get("name")
            if name in INTERFACE_OPERATIONS or name in class_names:
                self.fail(child.line, "names", f"method {name} is named like an operation or class of "
                          f"interface {interface.name}")
            interface.methods.append(self.method(package, child, index, interface))
        return interface

    def method(self, package, element, index, interface):
        result = element.get("returnType")
        if result not in RESULT_TYPES:
            self.fail(element.line, "types", f"returnType {result!r} is none of {', '.join(RESULT_TYPES)}")
        throws = element.get("throws")
        if throws is not None:
            throws = self.resolve(package, element, throws, "throws")
            if not isinstance(throws, Exception_):
                self.fail(element.line, "types", f"throws names {throws.name}, which is not an exception")
        self.check_unique(element.children, "argument", f"method {element.get('name')}")
        arguments = []
        for position, child in enumerate(element.children):
            self.check_name(child, "argument", reserved_allowed=True)
            arguments.append(Argument(child.get("name"), child.line, position,
                                      self.type_ref(package, child, ARGUMENT_TYPES, "argument")))
        return Method(element.get("name"), element.line, index, arguments,
                      TypeRef(result, RESULT_TYPES[result]), throws, interface)

    def type_ref(self, package, element, allowed, what):
        word = element.get("type")
        type_name = element.get("nonBasicTypeName")
        dimensions = element.get("arrayDimensions")
        if word not in allowed:
            self.fail(element.line, "types", f"{what} type {word!r} is none of {', '.join(allowed)}")
        if (word == "nonBasic") != (type_name is not None):
            self.fail(element.line, "types", 'nonBasicTypeName is given exactly when type is "nonBasic"')
        if word != "nonBasic":
            kind, target = allowed[word], None
        else:
            target = self.resolve(package, element, type_name, "nonBasicTypeName")
            if isinstance(target, Enum):
                kind = Kind.ENUM
            elif isinstance(target, Struct):
                kind = Kind.STRUCT if target.package is package else Kind.INCLUDED_STRUCT
            else:
                self.fail(element.line, "types", f"nonBasicTypeName names {type_name}, which is neither a "
                          "structure nor an enumeration")
        if dimensions is None:
            return TypeRef(word, kind, target)
        match = _ARRAY.fullmatch(dimensions)
        if match is None:
            self.fail(element.line, "types", f'arrayDimensions {dimensions!r} is not of the form "(N)" with N of 1 or more')
        if kind is Kind.DOUBLE:
            kind = Kind.DOUBLE_ARRAY
        elif kind.is_struct:
            kind = Kind.STRUCT_ARRAY
        else:
            self.fail(element.line, "types", "only double and structure members can be arrays")
        return TypeRef(word, kind, target, int(match.group(1)))

    def resolve(self, package, element, name, attribute):
        """A plain name is looked up in the enclosing package, "::package::Name" in the package
        named; either must be defined above the reference."""
        if name.startswith("::"):
            parts = name[2:].split("::")
            if len(parts) != 2 or parts[0] not in self.packages:
                self.fail(element.line, "types", f"{attribute} {name!r} names no known package")
            package = self.packages[parts[0]]
            name = parts[1]
        definition = package.find(name)
        if definition is None:
            self.fail(element.line, "types", f"{attribute} {name!r} is not defined above this line "
                      f"in package {package.name}")
        return definition

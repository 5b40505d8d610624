"""The typed model of a definition document, built once by ``corlagen.loader``; emitters read only
this. Order is significant everywhere: member order gives accessor order, field numbers (from 1) and
member ids (from 0); enumerator order gives values (from 0); method order gives the order of the
operations and the numbers of the request and reply alternatives (from 1)."""

import enum
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, List, Optional, Union

from .names import protobuf_accessor, protobuf_case

if TYPE_CHECKING:
    from .bindings import BindingData


class Kind(enum.Enum):
    """How a member, an argument or a result is represented."""

    BOOL = "bool"
    DOUBLE = "double"
    FLOAT = "float"
    INT16 = "int16"
    INT32 = "int32"
    UINT16 = "uint16"
    UINT32 = "uint32"
    UINT64 = "uint64"
    STRING = "string"
    TIMESTAMP = "timestamp"
    ENUM = "enum"
    STRUCT = "struct"  # a structure of the same definition, held as a shared pointer
    INCLUDED_STRUCT = "included struct"  # a structure of an included definition (the common block)
    DOUBLE_ARRAY = "double array"
    STRUCT_ARRAY = "struct array"
    VOID = "void"

    @property
    def is_by_value(self):
        """Passed and returned by value: numbers, booleans and enumerations."""
        return self in _NUMBERS or self in (Kind.BOOL, Kind.ENUM)

    @property
    def is_struct(self):
        return self in (Kind.STRUCT, Kind.INCLUDED_STRUCT)

    @property
    def is_array(self):
        return self in (Kind.DOUBLE_ARRAY, Kind.STRUCT_ARRAY)


_NUMBERS = {Kind.DOUBLE, Kind.FLOAT, Kind.INT16, Kind.INT32, Kind.UINT16, Kind.UINT32, Kind.UINT64}


@dataclass
class TypeRef:
    word: str  # the type word of the document ("double", "nonBasic", ...)
    kind: Kind
    target: Optional[Union["Struct", "Enum"]] = None  # the structure or enumeration named
    bound: Optional[int] = None  # N of "(N)": the most elements an array holds


@dataclass
class Member:
    name: str
    line: int
    index: int  # from 0: member id
    type: TypeRef
    owner: "Struct" = field(repr=False, default=None)

    @property
    def number(self):
        """From 1: field number."""
        return self.index + 1

    @property
    def proto_accessor(self):
        """protoc's C++ accessor stem of the member's field ("lamp_00_status", "class_")."""
        return protobuf_accessor(self.name)

    @property
    def suffix(self):
        return self.name[0].upper() + self.name[1:]

    @property
    def getter(self):
        return "get" + self.suffix

    @property
    def setter(self):
        return "set" + self.suffix

    @property
    def swapper(self):
        """The swap accessor, which only arrays of doubles have."""
        return "swap" + self.suffix if self.type.kind is Kind.DOUBLE_ARRAY else None

    @property
    def accessors(self):
        return [name for name in (self.getter, self.setter, self.swapper) if name]


@dataclass
class Definition:
    name: str
    line: int
    package: "Package" = field(repr=False, default=None)

    @property
    def qualified_name(self):
        """"kupolix::AzrotSv"."""
        return f"{self.package.name}::{self.name}"

    @property
    def traits_name(self):
        """"kupolix_AzrotSv": the traits name and the suffix of the binding factories."""
        return f"{self.package.name}_{self.name}"


@dataclass
class Struct(Definition):
    members: List[Member] = field(default_factory=list)


@dataclass
class Exception_(Definition):
    members: List[Member] = field(default_factory=list)


@dataclass
class Enumerator:
    name: str
    line: int
    value: int


@dataclass
class Enum(Definition):
    enumerators: List[Enumerator] = field(default_factory=list)


@dataclass
class Argument:
    name: str
    line: int
    index: int  # from 0
    type: TypeRef

    @property
    def number(self):
        """From 1: field number in the method's request message."""
        return self.index + 1

    @property
    def proto_accessor(self):
        """protoc's C++ accessor stem of the argument's field ("trackparamstruct")."""
        return protobuf_accessor(self.name)


@dataclass
class Method:
    name: str
    line: int
    index: int  # from 0
    arguments: List[Argument]
    result: TypeRef  # STRING or VOID
    throws: Optional[Exception_]
    interface: "Interface" = field(repr=False, default=None)

    @property
    def number(self):
        """From 1: the method's alternative in the request and reply messages."""
        return self.index + 1

    @property
    def proto_accessor(self):
        """protoc's C++ accessor stem of the method's request and reply alternatives ("moveto")."""
        return protobuf_accessor(self.name)

    @property
    def proto_case(self):
        """protoc's case constant of the method's alternatives ("kMoveTo")."""
        return protobuf_case(self.name)


@dataclass(frozen=True)
class InterfaceClass:
    """One of the four classes of a command interface, with its traits entry."""

    name: str
    role: str  # "sync service", "async service", "sync client", "async client"
    traits_flag: bool  # the boolean argument of the type traits
    package: str

    @property
    def qualified_name(self):
        return f"{self.package}::{self.name}"

    @property
    def traits_name(self):
        return f"{self.package}_{self.name}"


@dataclass
class Interface(Definition):
    methods: List[Method] = field(default_factory=list)

    @property
    def sync_service(self):
        return InterfaceClass(self.name, "sync service", True, self.package.name)

    @property
    def async_service(self):
        return InterfaceClass("Async" + self.name, "async service", False, self.package.name)

    @property
    def sync_client(self):
        return InterfaceClass(self.name + "Sync", "sync client", True, self.package.name)

    @property
    def async_client(self):
        return InterfaceClass(self.name + "Async", "async client", True, self.package.name)

    @property
    def classes(self):
        """In traits order: synchronous service, asynchronous service, both clients."""
        return [self.sync_service, self.async_service, self.sync_client, self.async_client]


@dataclass
class TraitsEntry:
    type_name: str  # "AzrotSv"
    qualified_name: str  # "kupolix::AzrotSv"
    flag: bool  # the boolean argument of the traits template
    name: str  # "kupolix_AzrotSv"


@dataclass
class Package:
    name: str
    line: int
    definitions: list = field(default_factory=list)  # in definition order

    def _of(self, cls):
        return [d for d in self.definitions if isinstance(d, cls)]

    @property
    def structs(self):
        return self._of(Struct)

    @property
    def enums(self):
        return self._of(Enum)

    @property
    def interfaces(self):
        return self._of(Interface)

    @property
    def exceptions(self):
        return self._of(Exception_)

    def find(self, name):
        return next((d for d in self.definitions if d.name == name), None)

    def traits(self):
        """The types that carry type traits: every structure, then the four classes of every
        interface."""
        entries = [TraitsEntry(s.name, s.qualified_name, True, s.traits_name) for s in self.structs]
        for interface in self.interfaces:
            entries += [TraitsEntry(c.name, c.qualified_name, c.traits_flag, c.traits_name) for c in interface.classes]
        return entries

    def counts(self):
        return {
            "structures": len(self.structs),
            "members": sum(len(s.members) for s in self.structs),
            "enumerations": len(self.enums),
            "enumerators": sum(len(e.enumerators) for e in self.enums),
            "interfaces": len(self.interfaces),
            "methods": sum(len(i.methods) for i in self.interfaces),
        }


@dataclass
class Document:
    source: str  # file name, as error messages and stamps name it
    data: bytes  # the document, byte for byte
    sha256: str
    packages: List[Package]  # included definitions first; the document's own last
    bindings: "BindingData" = None  # the data file beside the document (corlagen.bindings)

    @property
    def package(self):
        """The document's own definition (the included ones come before it)."""
        return self.packages[-1]

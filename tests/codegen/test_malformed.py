"""Documents the generator refuses, each with the line and the rule its message names."""

import pytest

from corlagen import loader
from corlagen.errors import DefinitionError

VALID = """\
<?xml version="1.0" encoding="UTF-8"?>
<types>
<include href="base.xml">
<types>
<package name="base">
<exception name="Failure">
<member name="desc" type="string" key="false">
</member>
</exception>
<struct name="Common" trace="false">
<member name="quality" type="boolean" key="false">
</member>
</struct>
</package>
</types>
</include>
<package name="demo">
<!-- A comment
over two lines. -->
<enum name="Mode">
<enumerator name="idle">
</enumerator>
<enumerator name="busy">
</enumerator>
</enum>
<struct name="Point" trace="false">
<member name="common" type="nonBasic" nonBasicTypeName="::base::Common" key="false">
</member>
<member name="x" type="double" key="false">
</member>
<member name="mode" type="nonBasic" nonBasicTypeName="Mode" key="false">
</member>
</struct>
<interface name="Motion">
<method name="Move" returnType="string" throws="::base::Failure">
<argument name="target" type="nonBasic" nonBasicTypeName="Point">
</argument>
</method>
<method name="Stop" returnType="string">
</method>
</interface>
</package>
</types>
"""

MEMBER_X = '<member name="x" type="double" key="false">'
ARGUMENT = '<argument name="target" type="nonBasic" nonBasicTypeName="Point">'
IDLE = '<enumerator name="idle">\n</enumerator>'

# (case, text replaced, replacement, line, message)
CASES = [
    # Byte layout
    ("declaration", '<?xml version="1.0" encoding="UTF-8"?>', "<?xml version='1.0'?>", 1,
     "layout: the first line must be the declaration"),
    ("carriage return", "<types>\n<include", "<types>\r\n<include", 2, "layout: a line ends in a carriage return"),
    ("no final line feed", "</interface>\n</package>\n</types>\n", "</interface>\n</package>\n</types>", 43, "layout: the last line does not end"),
    ("empty line", "<package name=\"demo\">\n", "<package name=\"demo\">\n\n", 18, "layout: empty line"),
    ("indentation", MEMBER_X, "  " + MEMBER_X, 29, "layout: indented line"),
    ("empty-element tag", IDLE, '<enumerator name="idle"/>', 21, "layout: empty-element tag"),
    ("two tags on a line", IDLE, '<enumerator name="idle"></enumerator>', 21, "layout: more than one tag on a line"),
    ("text", "</enum>\n", "</enum>\nidle, busy\n", 26, "layout: a line must hold exactly one tag or a comment"),
    ("double hyphen in a comment", "<!-- A comment", "<!-- A -- comment", 18, "layout: a comment holds '--'"),
    ("tag after a comment", "over two lines. -->", "over two lines. --> <x>", 19, "layout: a comment holds '--'"),
    ("comment not closed", "over two lines. -->", "over two lines.", 18, "layout: comment not closed"),
    ("content after the root", "</interface>\n</package>\n</types>\n",
     "</interface>\n</package>\n</types>\n<!-- end -->\n", 44,
     "layout: the last line must be the root's end tag"),
    ("not UTF-8", "over two lines.", "over two lines.\udcff", 19, "layout: the document is not valid UTF-8"),
    # Grammar
    ("unknown element", '<enum name="Mode">', '<record name="Mode">', 20, "grammar: unknown element <record>"),
    ("end tag mismatch", "</struct>\n<interface", "</enum>\n<interface", 33,
     "grammar: </enum> closes <struct> of line 26"),
    ("attribute order", MEMBER_X, '<member type="double" name="x" key="false">', 29,
     "grammar: attributes of <member> stand in the order name, type, nonBasicTypeName, arrayDimensions, key"),
    ("unknown attribute", '<enum name="Mode">', '<enum name="Mode" size="2">', 20, "grammar: <enum> has no attribute size"),
    ("missing attribute", MEMBER_X, '<member name="x" type="double">', 29, "grammar: <member> needs the attribute key"),
    ("key member", MEMBER_X, '<member name="x" type="double" key="true">', 29,
     'grammar: key must be "false": key members are not supported'),
    ("traced structure", '<struct name="Point" trace="false">', '<struct name="Point" trace="true">', 26,
     'grammar: trace must be "false"'),
    ("leaf split by a comment", IDLE, '<enumerator name="idle">\n<!-- idle -->\n</enumerator>', 21,
     "grammar: <enumerator> has no child elements, so its end tag must follow on the next line"),
    ("structure without members", "<interface name=\"Motion\">", '<struct name="Empty" trace="false">\n</struct>\n'
     '<interface name="Motion">', 34, "grammar: <struct> needs at least 1 <member>"),
    ("member outside a structure", "</enum>\n", "</enum>\n" + MEMBER_X + "\n</member>\n", 26,
     "grammar: <member> is not allowed in <package>"),
    ("include of another file", '<include href="base.xml">', '<include href="other.xml">', 3,
     'grammar: the include of package base has href "base.xml"'),
    # Names
    ("not an identifier", '<enumerator name="busy">', '<enumerator name="2busy">', 23,
     "names: enumerator name '2busy' is not an identifier"),
    ("double underscore", '<struct name="Point"', '<struct name="Po__int"', 26,
     "names: struct name 'Po__int' is not an identifier"),
    ("C++ keyword as type", '<struct name="Point"', '<struct name="class"', 26,
     "names: struct name class is a reserved word in C++"),
    ("C++ keyword as method", '<method name="Stop"', '<method name="delete"', 39,
     "names: method name delete is a reserved word in C++"),
    ("two definitions of a name", '<enum name="Mode">', '<enum name="Point">', 26,
     "names: struct Point clashes with the enum of line 20"),
    ("enumerator named like a type", '<enumerator name="busy">', '<enumerator name="Point">', 26,
     "names: struct Point clashes with the enumerator of line 23"),
    ("structure named like an interface class", '<struct name="Point"', '<struct name="MotionSync"', 34,
     "names: interface class MotionSync clashes with the struct of line 26"),
    ("members equal but for case", MEMBER_X, MEMBER_X + "\n</member>\n" + MEMBER_X.replace('"x"', '"X"'), 31,
     "names: member X of structure Point clashes with the member of line 29"),
    ("method named like an operation", '<method name="Stop"', '<method name="close"', 39,
     "names: method close is named like an operation or class of interface Motion"),
    ("method named like its interface", '<method name="Stop"', '<method name="Motion"', 39,
     "names: method Motion is named like an operation or class of interface Motion"),
    ("accessor named like its structure", '<struct name="Point"', '<struct name="getX"', 29,
     "names: an accessor of member x is named like its structure"),
    # Types
    ("unknown type word", MEMBER_X, '<member name="x" type="int8_t" key="false">', 29,
     "types: member type 'int8_t' is none of"),
    ("member-only type on an argument", ARGUMENT, '<argument name="target" type="float">', 36,
     "types: argument type 'float' is none of"),
    ("argument-only type on a member", MEMBER_X, '<member name="x" type="uint64_t" key="false">', 29,
     "types: member type 'uint64_t' is none of"),
    ("nonBasic without a name", MEMBER_X, '<member name="x" type="nonBasic" key="false">', 29,
     'types: nonBasicTypeName is given exactly when type is "nonBasic"'),
    ("name without nonBasic", MEMBER_X, '<member name="x" type="double" nonBasicTypeName="Mode" key="false">', 29,
     'types: nonBasicTypeName is given exactly when type is "nonBasic"'),
    ("undefined type", ARGUMENT, ARGUMENT.replace('"Point"', '"Missing"'), 36,
     "types: nonBasicTypeName 'Missing' is not defined above this line in package demo"),
    ("included type named plainly", '"::base::Common"', '"Common"', 27,
     "types: nonBasicTypeName 'Common' is not defined above this line in package demo"),
    ("unknown package", '"::base::Common"', '"::nowhere::Common"', 27,
     "types: nonBasicTypeName '::nowhere::Common' names no known package"),
    ("structure holding itself", '"::base::Common"', '"Point"', 27,
     "types: nonBasicTypeName 'Point' is not defined above this line in package demo"),
    ("argument of an exception type", ARGUMENT, ARGUMENT.replace('"Point"', '"::base::Failure"'), 36,
     "types: nonBasicTypeName names ::base::Failure, which is neither a structure nor an enumeration"),
    ("empty array", MEMBER_X, '<member name="x" type="double" arrayDimensions="(0)" key="false">', 29,
     "types: arrayDimensions '(0)' is not of the form \"(N)\""),
    ("array without parentheses", MEMBER_X, '<member name="x" type="double" arrayDimensions="5" key="false">', 29,
     "types: arrayDimensions '5' is not of the form \"(N)\""),
    ("array of strings", MEMBER_X, '<member name="x" type="string" arrayDimensions="(5)" key="false">', 29,
     "types: only double and structure members can be arrays"),
    ("array of enumerators", '<member name="mode" type="nonBasic" nonBasicTypeName="Mode" key="false">',
     '<member name="mode" type="nonBasic" nonBasicTypeName="Mode" arrayDimensions="(5)" key="false">', 31,
     "types: only double and structure members can be arrays"),
    ("throws a structure", 'throws="::base::Failure"', 'throws="::base::Common"', 35,
     "types: throws names Common, which is not an exception"),
    ("result type", '<method name="Stop" returnType="string">', '<method name="Stop" returnType="int32_t">', 39,
     "types: returnType 'int32_t' is none of string, void"),
]


def document(old, new):
    assert VALID.count(old) == 1, old
    return VALID.replace(old, new).encode("utf-8", "surrogateescape")


def test_the_base_document_is_valid():
    model = loader.parse(VALID.encode(), "demo.xml")
    assert [p.name for p in model.packages] == ["base", "demo"]
    assert model.package.counts() == {"structures": 1, "members": 3, "enumerations": 1, "enumerators": 2,
                                      "interfaces": 1, "methods": 2}


@pytest.mark.parametrize("case, old, new, line, message", CASES, ids=[c[0] for c in CASES])
def test_refused(case, old, new, line, message):
    with pytest.raises(DefinitionError) as refused:
        loader.parse(document(old, new), "demo.xml")
    assert str(refused.value).startswith(f"demo.xml:{line}: {message}")


def test_counts_other_than_expected_are_refused():
    model = loader.parse(VALID.encode(), "demo.xml")
    loader.check_counts(model, {"structures": 1, "methods": 2})
    with pytest.raises(DefinitionError, match=r"^demo.xml:17: counts: package demo has 2 methods, expected 3$"):
        loader.check_counts(model, {"methods": 3})

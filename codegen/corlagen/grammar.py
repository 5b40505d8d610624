"""Grammar of a definition document: which element stands where, with which attributes in which
order. Builds the element tree from the tags that the layout scan returned."""

from dataclasses import dataclass, field

from .errors import DefinitionError

_RULE = "grammar"
_MANY = None  # no upper bound


@dataclass(frozen=True)
class ElementRule:
    attributes: tuple  # allowed attributes, in their fixed order
    required: tuple  # the attributes that must be present
    children: tuple  # ((allowed child names, minimum, maximum)) in order
    fixed: tuple = ()  # ((attribute, the only value it may take, why))


GRAMMAR = {
    "types": ElementRule((), (), (({"include"}, 0, 1), ({"package"}, 1, 1))),
    "include": ElementRule(("href",), ("href",), (({"types"}, 1, 1),)),
    "package": ElementRule(("name",), ("name",), (({"exception", "struct", "enum", "interface"}, 0, _MANY),)),
    "exception": ElementRule(("name",), ("name",), (({"member"}, 0, _MANY),)),
    "struct": ElementRule(("name", "trace"), ("name", "trace"), (({"member"}, 1, _MANY),),
                          (("trace", "false", "tracing is not supported"),)),
    "member": ElementRule(("name", "type", "nonBasicTypeName", "arrayDimensions", "key"),
                          ("name", "type", "key"), (),
                          (("key", "false", "key members are not supported"),)),
    "enum": ElementRule(("name",), ("name",), (({"enumerator"}, 1, _MANY),)),
    "enumerator": ElementRule(("name",), ("name",), ()),
    "interface": ElementRule(("name",), ("name",), (({"method"}, 1, _MANY),)),
    "method": ElementRule(("name", "returnType", "throws"), ("name", "returnType"), (({"argument"}, 0, _MANY),)),
    "argument": ElementRule(("name", "type", "nonBasicTypeName"), ("name", "type"), ()),
}


@dataclass
class Element:
    name: str
    line: int
    attributes: dict
    children: list = field(default_factory=list)
    end_line: int = 0

    def get(self, attribute):
        return self.attributes.get(attribute)


def build(tags, source):
    """Returns the root element of `tags`, checking the grammar on the way."""
    def fail(line, detail):
        raise DefinitionError(source, line, _RULE, detail)

    root = None
    stack = []
    for tag in tags:
        if tag.end:
            if not stack or stack[-1].name != tag.name:
                open_ = f"<{stack[-1].name}> of line {stack[-1].line}" if stack else "no element"
                fail(tag.line, f"</{tag.name}> closes {open_}")
            element = stack.pop()
            element.end_line = tag.line
            _check_children(element, fail)
            continue
        if tag.name not in GRAMMAR:
            fail(tag.line, f"unknown element <{tag.name}>")
        if root is not None and not stack:
            fail(tag.line, "content after the root element")
        element = Element(tag.name, tag.line, _check_attributes(tag, fail))
        if stack:
            stack[-1].children.append(element)
        elif tag.name != "types":
            fail(tag.line, f"the root element is <types>, not <{tag.name}>")
        else:
            root = element
        stack.append(element)
    if stack:
        fail(stack[-1].line, f"<{stack[-1].name}> is not closed")
    return root


def _check_attributes(tag, fail):
    rule = GRAMMAR[tag.name]
    names = [name for name, _ in tag.attributes]
    for name in names:
        if name not in rule.attributes:
            fail(tag.line, f"<{tag.name}> has no attribute {name}")
        if names.count(name) > 1:
            fail(tag.line, f"attribute {name} given twice")
    if names != sorted(names, key=rule.attributes.index):
        fail(tag.line, f"attributes of <{tag.name}> stand in the order {', '.join(rule.attributes)}")
    for name in rule.required:
        if name not in names:
            fail(tag.line, f"<{tag.name}> needs the attribute {name}")
    attributes = dict(tag.attributes)
    for name, value, why in rule.fixed:
        if attributes[name] != value:
            fail(tag.line, f'{name} must be "{value}": {why}')
    return attributes


def _check_children(element, fail):
    if not element.children and element.end_line != element.line + 1:
        fail(element.line, f"<{element.name}> has no child elements, so its end tag must follow on the next line")
    groups = GRAMMAR[element.name].children
    allowed = set().union(*(names for names, _, _ in groups)) if groups else set()
    position = 0
    for names, minimum, maximum in groups:
        count = 0
        while position < len(element.children) and element.children[position].name in names:
            child = element.children[position]
            count += 1
            if maximum is not None and count > maximum:
                fail(child.line, f"<{element.name}> holds at most {maximum} <{child.name}>")
            position += 1
        if count < minimum:
            wanted = " or ".join(f"<{name}>" for name in sorted(names))
            fail(element.line, f"<{element.name}> needs at least {minimum} {wanted}")
    if position < len(element.children):
        child = element.children[position]
        where = "here" if child.name in allowed else f"in <{element.name}>"
        fail(child.line, f"<{child.name}> is not allowed {where}")

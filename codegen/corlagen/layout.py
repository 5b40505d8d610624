"""Byte layout of a definition document, checked line by line before any XML parsing.

The layout is part of the interface: the document is handed out byte for byte. Every start and end
tag stands alone on its line without indentation, comments start a line and end one, lines end in a
single line feed and none is empty; an element without children is its start tag with its end tag
on the next line (checked by the grammar, which knows the children).
"""

import re
from dataclasses import dataclass

from .errors import DefinitionError

DECLARATION = '<?xml version="1.0" encoding="UTF-8"?>'
ROOT_END = "</types>"

_TAG = re.compile(r'<(/?)([A-Za-z]+)((?: [A-Za-z]+="[^"<>&]*")*)>')
_ATTRIBUTE = re.compile(r' ([A-Za-z]+)="([^"<>&]*)"')
_RULE = "layout"


@dataclass
class Tag:
    line: int
    name: str
    end: bool
    attributes: list  # [(name, value)] in document order


def scan(data, source):
    """Checks the layout of the bytes `data` and returns their tags in document order."""
    def fail(line, detail):
        raise DefinitionError(source, line, _RULE, detail)

    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        fail(data.count(b"\n", 0, error.start) + 1, "the document is not valid UTF-8")
    if "\r" in text:
        fail(text.count("\n", 0, text.index("\r")) + 1, "a line ends in a carriage return; lines end in a single line feed")
    if not text.endswith("\n"):
        fail(text.count("\n") + 1, "the last line does not end in a line feed")
    lines = text[:-1].split("\n")
    if lines[0] != DECLARATION:
        fail(1, f"the first line must be the declaration {DECLARATION}")

    tags = []
    comment = None  # (first line, body so far) of an open comment
    for number, line in enumerate(lines[1:], start=2):
        if line == "":
            fail(number, "empty line")
        if comment is None:
            if line[0] in " \t":
                fail(number, "indented line; tags and comments start at the beginning of the line")
            if line.startswith("<!--"):
                comment, line = (number, ""), line[4:]
        if comment is not None:
            first, body = comment
            closed = line.endswith("-->")
            body += "\n" + (line[:-3] if closed else line)
            if "--" in body or closed and body.endswith("-"):
                fail(number, "a comment holds '--' or does not end at the end of its line")
            comment = None if closed else (first, body)
            continue
        if line.endswith("/>"):
            fail(number, "empty-element tag; write the start tag and, on the next line, the end tag")
        match = _TAG.fullmatch(line)
        if match is None:
            if line.startswith("<") and line.count("<") > 1:
                fail(number, "more than one tag on a line")
            fail(number, "a line must hold exactly one tag or a comment")
        end, name, attributes = match.group(1) == "/", match.group(2), match.group(3)
        if end and attributes:
            fail(number, "an end tag carries no attributes")
        tags.append(Tag(number, name, end, _ATTRIBUTE.findall(attributes)))
    if comment is not None:
        fail(comment[0], "comment not closed")
    if lines[-1] != ROOT_END:
        fail(len(lines), f"the last line must be the root's end tag {ROOT_END}")
    return tags

#!/usr/bin/env python3
"""Checks that an interface-definition library exports exactly its type-traits data objects and the
serviceDescription() of its service classes: check_exports.py LIBRARY DOCUMENT"""

import re
import subprocess
import sys

from corlagen import loader

DATA = set("DBRGSV")  # initialised, zero-filled, read-only, small or weak data objects
FUNCTION = re.compile(r"(?P<cls>[\w:]+)::serviceDescription(\[abi:cxx11\])?\(\)")


def exported(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                             capture_output=True, text=True).stdout
    symbols = {}
    for line in listing.splitlines():
        _, kind, name = line.split(None, 2)
        symbols[name] = kind
    return symbols


def main(library, document_path):
    package = loader.load(document_path).package
    expected_data = {f"vantor::corla::CorlaTypeTraits<{t.qualified_name}, {'true' if t.flag else 'false'}>::{member}"
                     for t in package.traits() for member in ("libraryName", "name")}
    expected_functions = {c.qualified_name for i in package.interfaces for c in (i.sync_service, i.async_service)}

    symbols = exported(library)
    problems = []
    functions = set()
    for name, kind in sorted(symbols.items()):
        match = FUNCTION.fullmatch(name)
        if name in expected_data:
            if kind not in DATA:
                problems.append(f"{name} is exported as {kind}, not as data")
        elif match and match["cls"] in expected_functions and kind == "T":
            functions.add(match["cls"])
        else:
            problems.append(f"unexpected export {kind} {name}")
    problems += [f"missing {name}" for name in sorted(expected_data - set(symbols))]
    problems += [f"missing {name}::serviceDescription()" for name in sorted(expected_functions - functions)]
    print(f"{len(expected_data)} traits data objects and {len(expected_functions)} service descriptions expected")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

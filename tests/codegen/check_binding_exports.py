#!/usr/bin/env python3
"""Checks what a binding library exports: every factory of its kinds and every EXTRA_SYMBOL given, and
otherwise only names of the definition's own namespaces (its classes, their type information and
virtual tables), never the internals of the templates it instantiates.

    check_binding_exports.py LIBRARY DOCUMENT TRANSPORT KIND[,KIND...] [EXTRA_SYMBOL...]
"""

import re
import subprocess
import sys

from corlagen import loader
from corlagen.names import factory_symbol


def exported(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", "-C", library], check=True,
                             capture_output=True, text=True).stdout
    return [line.split(None, 2)[2] for line in listing.splitlines() if len(line.split(None, 2)) == 3]


def main(library, document_path, transport, kinds, *extra):
    package = loader.load(document_path).package
    factories = {factory_symbol(transport, kind, s.traits_name) for kind in kinds.split(",") for s in package.structs}
    own = rf"(::)?({package.name}|generated::[a-z_]+::{package.name})::"
    # The generated entity classes of rux share one base template, which is theirs to export.
    entity_base = rf"vantor::corla::rux::detail::ps::ProtobufEntity<{own}"
    allowed = re.compile(rf"generated_{transport}_\w+|({own}|{entity_base}|(typeinfo|typeinfo name|vtable|VTT) for "
                         rf"({own}|vantor::corla::[\w:]+<{own})).*")
    symbols = exported(library)
    missing = sorted((factories | set(extra)) - set(symbols))
    internals = sorted(s for s in symbols if not allowed.fullmatch(s) and s not in extra)
    print(f"{len(symbols)} symbols exported, {len(factories)} factories expected, {len(missing)} missing, "
          f"{len(internals)} outside the definition's names")
    for name in missing:
        print(f"missing {name}")
    for name in internals[:50]:
        print(f"exported {name}")
    return 1 if missing or internals else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

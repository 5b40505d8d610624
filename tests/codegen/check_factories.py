#!/usr/bin/env python3
"""Checks that a binding library exports, under its plain C name, the factory of every kind given
for every structure of a definition: check_factories.py LIBRARY DOCUMENT TRANSPORT KIND[,KIND...]
(generated_<transport>_<kind>_<traits name>, e.g. generated_rux_DataEntity_kupolix_AzrotSv)."""

import subprocess
import sys

from corlagen import loader


def exported_functions(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", library], check=True,
                             capture_output=True, text=True).stdout
    return {fields[2] for fields in map(str.split, listing.splitlines()) if len(fields) == 3 and fields[1] == "T"}


def main(library, document_path, transport, kinds):
    package = loader.load(document_path).package
    expected = {f"generated_{transport}_{kind}_{package.name}_{struct.name}"
                for kind in kinds.split(",") for struct in package.structs}
    missing = sorted(expected - exported_functions(library))
    print(f"{len(expected)} factories expected, {len(missing)} missing")
    for name in missing:
        print(f"missing {name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

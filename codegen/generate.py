#!/usr/bin/env python3
"""Generates code from a definition document.

    generate.py DOCUMENT --emit NAME[,NAME...] --out DIR [--expect-counts what=N,...] [--list-outputs]

Reads the document once, checks it, and runs the named emitters into DIR. With --list-outputs it
prints the files the run would write, one a line, and writes nothing. A malformed document ends the
run with status 1 and a message naming the file, the line and the rule.
"""

import argparse
import os
import sys

from corlagen import loader, output
from corlagen.emitters import EMITTERS, check_accessors
from corlagen.errors import DefinitionError


def parse_counts(text):
    counts = {}
    for item in filter(None, text.split(",")):
        what, _, number = item.partition("=")
        counts[what.strip()] = int(number)
    return counts


def plan(document, emitters, out):
    """[(emitter name, Output, absolute path)], refusing two outputs with one path and a member
    whose accessor an emitter's class has as a method already."""
    planned, paths = [], {}
    for name in emitters:
        check_accessors(EMITTERS[name], document)
        for item in EMITTERS[name].outputs(document):
            path = os.path.join(out, item.path)
            if path in paths:
                raise RuntimeError(f"{name} and {paths[path]} both write {item.path}")
            paths[path] = name
            planned.append((name, item, path))
    return planned


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("document")
    parser.add_argument("--emit", required=True, help="comma-separated emitters: " + ", ".join(EMITTERS))
    parser.add_argument("--out", required=True)
    parser.add_argument("--expect-counts", default="", help="e.g. structures=20,methods=89")
    parser.add_argument("--list-outputs", action="store_true")
    parser.add_argument("--stamp-file", help="touched after every generating run")
    args = parser.parse_args(argv)

    emitters = [name for name in args.emit.split(",") if name]
    unknown = [name for name in emitters if name not in EMITTERS]
    if unknown:
        parser.error(f"unknown emitter {', '.join(unknown)}; known: {', '.join(EMITTERS)}")
    try:
        document = loader.load(args.document)
        loader.check_counts(document, parse_counts(args.expect_counts))
    except DefinitionError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1

    # Every failure of an emitter or a template is reported as "file: rule: detail", never as a
    # traceback: the file is the document (or its data file), the rule the emitter or template.
    source = document.source
    try:
        planned = plan(document, emitters, os.path.abspath(args.out))
    except DefinitionError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    except Exception as error:  # noqa: BLE001 - any emitter fault, reported in one line
        print(f"error: {source}: {_rule(error)}: {error}", file=sys.stderr)
        return 1
    if args.list_outputs:
        print("\n".join(path for _, _, path in planned))
        return 0
    env = output.environment()
    for name, item, path in planned:
        try:
            text = output.render(env, name, item, document)
        except DefinitionError as error:
            print(f"error: {error}", file=sys.stderr)
            return 1
        except Exception as error:  # noqa: BLE001
            print(f"error: {source}: {name} {item.template}: {error}", file=sys.stderr)
            return 1
        output.write_if_changed(path, text)
    if args.stamp_file:
        with open(args.stamp_file, "w"):
            pass
    return 0


def _rule(error):
    """The emitter whose code raised `error`, named by its module."""
    frame = error.__traceback__
    rule = "generator"
    while frame is not None:
        module = frame.tb_frame.f_globals.get("NAME")
        if frame.tb_frame.f_globals.get("__name__", "").startswith("corlagen.emitters.") and module:
            rule = module
        frame = frame.tb_next
    return rule


if __name__ == "__main__":
    sys.exit(main())

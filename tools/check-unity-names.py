#!/usr/bin/env python3
"""Fails when two units compiled in one batch define the same file-local name.

A unity build compiles a batch of units as one translation unit, so a name that each unit keeps to
itself (a `static` function or variable, or anything in an unnamed namespace) meets its namesakes of
the other units: a second definition of the same signature breaks the build, but one of another
signature becomes a silent overload, and a type or constant shadows its namesake. This reads the
batches of a configured build tree (the generated Unity/unity_*.cxx files) and the units they
include, and names every file-local name defined by more than one unit of a batch.

    tools/check-unity-names.py [build tree]     (default: build/default)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)
COMMENTS = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
LITERALS = re.compile(r'"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'')
RAW_LITERALS = re.compile(r'R"([^(\s]*)\((?:.|\n)*?\)\1"')
UNNAMED_NAMESPACE = re.compile(r'(?:inline\s+)?namespace\s*\{')
NAMED_NAMESPACE = re.compile(r'(?:inline\s+)?namespace\s+([\w:]+)\s*\{')
# A declaration's name at the start of one statement of file scope: a type, an alias, or the last
# identifier before "(", "=", "{", "[" or ";" (a function or a variable).
TYPE_NAME = re.compile(r'^(?:template\s*<[^;{]*>\s*)?(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)')
ALIAS_NAME = re.compile(r'^using\s+(\w+)\s*=')
ENTITY_NAME = re.compile(r'(~?\w+)\s*(?:\(|=|\{|\[|;)')
NOT_NAMES = {'operator', 'return', 'if', 'for', 'while', 'switch', 'sizeof', 'decltype', 'alignas',
             'static_assert', 'noexcept', 'const', 'constexpr', 'inline', 'static', 'thread_local'}


def strip(text):
    text = RAW_LITERALS.sub('""', text)
    text = COMMENTS.sub(' ', text)
    text = LITERALS.sub('""', text)
    return re.sub(r'^[ \t]*#.*(?:\\\n.*)*$', ' ', text, flags=re.M)


def statements_at_depth(text):
    """Yields (statement, enclosing namespace, file_local) for each statement at namespace scope."""
    # A stack of scopes: a namespace's name ('' for an unnamed one), None for any other brace.
    scopes, local_depth = [], []
    start, i = 0, 0
    while i < len(text):
        c = text[i]
        in_namespace_scope = None not in scopes
        namespace = '::'.join(s for s in scopes if s)
        if c == '{':
            head = text[start:i + 1].strip()
            named = NAMED_NAMESPACE.match(head) if in_namespace_scope else None
            if in_namespace_scope and UNNAMED_NAMESPACE.match(head):
                scopes.append('')
                local_depth.append(len(scopes))
                start = i + 1
            elif named:
                scopes.append(named.group(1))
                start = i + 1
            else:
                if in_namespace_scope:
                    yield head, namespace, bool(local_depth)
                scopes.append(None)
        elif c == '}':
            if scopes:
                if local_depth and local_depth[-1] == len(scopes):
                    local_depth.pop()
                scopes.pop()
            if None not in scopes:
                start = i + 1
        elif c == ';' and in_namespace_scope:
            yield text[start:i + 1].strip(), namespace, bool(local_depth)
            start = i + 1
        i += 1


def declared_name(statement):
    statement = re.sub(r'\s+', ' ', statement)
    for pattern in (TYPE_NAME, ALIAS_NAME):
        m = pattern.match(statement)
        if m:
            return m.group(1)
    if statement.startswith(('using ', 'extern ', 'friend ', 'template class', 'template struct')):
        return None
    # Cut the initialiser or the parameter list's contents: the name stands before the first "(" or
    # "=" of the statement (or before "{" / ";" for a variable without either).
    head, _, rest = _split(statement)
    m = re.search(r'(~?\w+)\s*$', head)
    if not m or m.group(1) in NOT_NAMES or '::' in head.split()[-1]:
        return None
    if rest == '(' and re.fullmatch(r'[A-Z][A-Z0-9_]*', m.group(1)):
        return None  # a macro's use, such as a test's TEST(...)
    return m.group(1)


def _split(statement):
    """The statement's text before its first "(", "=", "{", ";" or "[", and that character."""
    m = re.search(r'[(={;\[]', statement)
    return (statement[:m.start()], None, m.group()) if m else (statement, None, '')


def file_local_names(path):
    """The file-local names a unit defines, each qualified by its enclosing named namespaces, with
    what each stands for."""
    names = {}
    for statement, namespace, in_unnamed in statements_at_depth(strip(path.read_text(errors='replace'))):
        if not (in_unnamed or re.match(r'^(?:inline\s+)?static\b', statement)):
            continue
        name = declared_name(statement)
        if not name:
            continue
        name = f'{namespace}::{name}' if namespace else name
        # The same alias declared alike in two units names one type, which is harmless: an alias
        # stands for its text, anything else for the unit that defines it.
        alias = ALIAS_NAME.match(statement)
        names[name] = re.sub(r'\s+', ' ', statement.split('=', 1)[1]).strip(' ;') if alias else str(path)
    return names


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else 'build/default')
    batches = sorted(build.glob('**/Unity/unity_*.cxx'))
    if not batches:
        sys.exit(f'{build}: no unity batches (is it a configured build tree with CORLA_UNITY_BUILD on?)')
    clashes = []
    for batch in batches:
        seen = {}
        units = [pathlib.Path(unit) for unit in INCLUDE.findall(batch.read_text())]
        if not all(unit.exists() for unit in units):
            continue  # left behind by a target that moved or went; the build no longer uses it
        for unit in units:
            for name, meaning in file_local_names(unit).items():
                seen.setdefault(name, {}).setdefault(meaning, []).append(str(unit))
        for name, meanings in sorted(seen.items()):
            if len(meanings) > 1:
                definers = [unit for found in meanings.values() for unit in found]
                clashes.append(f'{batch.relative_to(build)}: {name} in ' + ', '.join(definers))
    if clashes:
        print('file-local names defined by more than one unit of a batch:', *clashes, sep='\n  ')
        sys.exit(1)
    print(f'check-unity-names: {len(batches)} batches, no file-local name defined twice')


if __name__ == '__main__':
    main()

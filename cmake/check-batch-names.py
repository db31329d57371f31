#!/usr/bin/env python3
"""Refuses file-local functions that share a name across files compiled in one batch.

A batched build compiles the files of a folder together (unity batches). Two files that each
define a function of the same name in an anonymous namespace (or as `static`) then define it twice
in one translation unit: with the same parameters that is a compile error, but with different
parameters it is an overload, and a call in one file may quietly pick the other file's function.
This finds such names before anything compiles.

    check-batch-names.py FILE... [-- FILE...]...    (the .cpp files of each batched folder, folders
                                                     apart by "--")
"""
import re
import sys

TOKEN = re.compile(r'[A-Za-z_]\w*|::|->|\d[\w\'.]*|\S')
NOT_FUNCTIONS = {'struct', 'class', 'enum', 'union', 'typedef', 'using', 'namespace', 'extern',
                 'static_assert', 'friend'}


def strip(text):
    """The code without comments, string and character literals or preprocessor lines."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == '#':
            # Preprocessor line, with its continuations.
            while i < n and not (text[i] == '\n' and text[i - 1] != '\\'):
                i += 1
            continue
        if c == '\n':
            line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith('//', i):
            i = text.find('\n', i)
            i = n if i < 0 else i
            continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            i = n if j < 0 else j + 2
            out.append(' ')
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if raw:
            end = ')' + raw.group(1) + '"'
            j = text.find(end, i + raw.end())
            i = n if j < 0 else j + len(end)
            out.append('""')
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            i = j + 1
            out.append('""')
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def file_local_functions(path):
    """(namespace path, name) of every function defined in an anonymous namespace or as static."""
    tokens = TOKEN.findall(strip(open(path, encoding='utf-8', errors='replace').read()))
    found = set()
    scopes = []  # ('ns', name) for namespaces ('' for anonymous), ('block', None) for anything else
    statement = []
    for token in tokens:
        at_namespace_scope = all(kind == 'ns' for kind, _ in scopes)
        if token == '}':
            if scopes:
                scopes.pop()
            statement = []
            continue
        if not at_namespace_scope:
            if token == '{':
                scopes.append(('block', None))
            continue
        if token == ';':
            statement = []
            continue
        if token != '{':
            statement.append(token)
            continue
        if statement[:1] == ['namespace']:
            name = ''.join(statement[1:])
            scopes.append(('ns', name))
        elif statement[:1] == ['extern']:
            scopes.append(('ns', None))  # extern "C" { ... } names no namespace
        else:
            name = function_name(statement)
            if name:
                anonymous = any(kind == 'ns' and value == '' for kind, value in scopes)
                if anonymous or 'static' in statement[:statement.index('(')]:
                    where = '::'.join(value for kind, value in scopes if value)
                    found.add((where, name))
            scopes.append(('block', None))
        statement = []
    return found


def function_name(statement):
    """The name a function definition's statement defines, or None when it defines no function."""
    if statement[:1] == ['template']:
        # Skip the template's parameter list: template <typename T, int N = 2> T f(...)
        depth = 0
        for index, token in enumerate(statement[1:], 1):
            depth += {'<': 1, '>': -1}.get(token, 0)
            if depth == 0:
                statement = statement[index + 1:]
                break
    if '(' not in statement or not statement or statement[0] in NOT_FUNCTIONS:
        return None
    head = statement[:statement.index('(')]
    if '=' in head or not head:
        return None
    name = head[-1]
    if not re.fullmatch(r'[A-Za-z_]\w*', name) or name == 'operator' or 'operator' in head:
        return None
    if re.fullmatch(r'[A-Z][A-Z0-9_]*', name):
        return None  # a macro such as TEST(...)
    if len(head) > 1 and head[-2] == '::':
        return None  # a member defined out of its class
    return name


def folder_clashes(paths):
    owners = {}
    for path in paths:
        for key in file_local_functions(path):
            owners.setdefault(key, []).append(path)
    clashes = {key: files for key, files in owners.items() if len(files) > 1}
    for (where, name), files in sorted(clashes.items()):
        qualified = where + '::' + name if where else name
        print('file-local function %s is defined in %s; these files compile together in the '
              'batched builds, so give each its own name' % (qualified, ' and '.join(files)),
              file=sys.stderr)
    return bool(clashes)


def main(arguments):
    folders = [[]]
    for argument in arguments:
        if argument == '--':
            folders.append([])
        else:
            folders[-1].append(argument)
    clashed = [folder_clashes(paths) for paths in folders]
    return 1 if any(clashed) else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

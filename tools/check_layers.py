#!/usr/bin/env python3
"""Fails when a file of src/ or tests/ includes a header of a layer above
its own.

The rule is the one-line layer chain in ARCHITECTURE.md, read from there on
every run so that the document and the check cannot drift apart:

    app, cli  ->  resolve  ->  ...  ->  base

A file of src/<layer>/ may include its own layer's headers and those of the
layers to the right of it; layers named together (app, cli) stand side by
side and include none of each other. Product code includes nothing from
tests/. A file of tests/<layer>/ may include what <layer> may, the test
helpers of those same layers (tests/<lower>/...) and tests/support/, whose
helpers (sockets, scratch folders, file faults) sit at the level of the
seams they wrap, SUPPORT_LEVEL. Every folder of src/ and tests/ holding C or
C++ sources must be a layer of the chain (or tests/support).

Only `#include "..."` lines are read; a name without a folder is taken from
the including file's own folder.

Usage: check_layers.py [REPOSITORY]   (default: the one holding this file)
Exit status 0 when every include goes down or sideways within a layer,
1 with one line per fault otherwise.
"""

import os
import re
import sys

SUPPORT = "support"
SUPPORT_LEVEL = "platform"
SOURCE_SUFFIXES = (".h", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A line of layer names joined by arrows, nothing else on it.
CHAIN = re.compile(r"^\s*[a-z_]+(\s*,\s*[a-z_]+)*(\s*->\s*[a-z_]+(\s*,\s*[a-z_]+)*)+\s*$")


class ChainError(Exception):
    pass


def read_chain(architecture_text):
    """Returns {layer: rank}, base lowest, from the one chain line of the
    architecture document's code blocks."""
    lines = []
    in_block = False
    for line in architecture_text.splitlines():
        if line.lstrip().startswith("```"):
            in_block = not in_block
        elif in_block and CHAIN.match(line):
            lines.append(line)
    if len(lines) != 1:
        raise ChainError(
            f"ARCHITECTURE.md must hold exactly one layer chain line "
            f"(`a, b  ->  c  ->  base` in a code block); found {len(lines)}")
    groups = [group.strip() for group in lines[0].split("->")]
    ranks = {}
    for rank, group in enumerate(reversed(groups)):
        for name in group.split(","):
            name = name.strip()
            if name in ranks:
                raise ChainError(f"layer {name} appears twice in the chain")
            ranks[name] = rank
    if SUPPORT_LEVEL not in ranks:
        raise ChainError(f"the chain has no {SUPPORT_LEVEL} layer, "
                         f"where tests/{SUPPORT}/ stands")
    return ranks


def may_use(ranks, user, used):
    """Whether layer `user` may include layer `used`."""
    return used == user or ranks[used] < ranks[user]


def sources(root, top):
    base = os.path.join(root, top)
    for folder, dirs, files in os.walk(base):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, "/")


def resolve(root, including, name):
    """Where `#include "name"` in the file `including` (a path relative to
    the repository) lands: (tree, folder) with tree "src" or "tests" and
    folder the first folder below it, or None when no such file is known."""
    if "/" not in name:
        parts = including.split("/")
        if os.path.isfile(os.path.join(root, os.path.dirname(including), name)):
            return parts[0], parts[1]
        return None
    folder = name.split("/")[0]
    for tree in ("src", "tests"):
        path = os.path.join(root, tree, name)
        # A configured header (configure_file) exists as its template.
        if os.path.isfile(path) or (tree == "src" and os.path.isfile(path + ".in")):
            return tree, folder
    return None


def check(root):
    """Returns (faults, number of includes read); each fault is a line
    `path:line: message`. Raises ChainError for a document without its
    chain."""
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
        ranks = read_chain(f.read())
    faults = []
    count = 0
    for top in ("src", "tests"):
        for path in sources(root, top):
            parts = path.split("/")
            if len(parts) < 3:
                faults.append(f"{path}:1: sources belong in a layer's folder")
                continue
            own = parts[1]
            if own not in ranks and not (top == "tests" and own == SUPPORT):
                faults.append(f"{path}:1: {top}/{own}/ is no layer of "
                              f"ARCHITECTURE.md's chain")
                continue
            with open(os.path.join(root, path), encoding="utf-8",
                      errors="replace") as f:
                lines = f.read().splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                count += 1
                fault = judge(root, ranks, path, top, own, match.group(1))
                if fault:
                    faults.append(f"{path}:{number}: {fault}")
    return faults, count


def judge(root, ranks, path, top, own, name):
    """Why `path` may not include `name`, or None when it may."""
    target = resolve(root, path, name)
    if target is None:
        return f'"{name}" is no header of src/ or tests/ that this check knows'
    tree, folder = target
    if top == "src":
        if tree == "tests":
            return f'"{name}" is a test header; product code never includes one'
        if folder not in ranks:
            return f'"{name}" is in no layer of the chain'
        if not may_use(ranks, own, folder):
            return (f'"{name}" belongs to {folder}, which is not below '
                    f"{own} in ARCHITECTURE.md's chain")
        return None
    # A test file.
    if folder == SUPPORT and tree == "tests":
        return None
    user = SUPPORT_LEVEL if own == SUPPORT else own
    if folder not in ranks:
        return f'"{name}" is in no layer of the chain'
    if not may_use(ranks, user, folder):
        where = f", where tests/{SUPPORT}/ stands" if own == SUPPORT else ""
        return (f'"{name}" belongs to {folder}, which is not below {user} '
                f"in ARCHITECTURE.md's chain{where}")
    return None


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    try:
        faults, count = check(root)
    except (ChainError, OSError) as error:
        print(f"check_layers: {error}", file=sys.stderr)
        return 1
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check_layers: {len(faults)} fault(s) against the layers",
              file=sys.stderr)
        return 1
    print(f"check_layers: {count} includes follow the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

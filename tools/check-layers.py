#!/usr/bin/env python3
"""Checks that every quoted include goes to the including folder's level or below.

The folders of the tree are placed on levels by one table (tools/layers.txt): a folder
may include headers of its own level and of lower levels, never of a higher one, so the
subsystems cannot grow include cycles. Each line of the table is

    <level> <folder>     a folder holding sources, by its path from the source root
    skip <folder>        a folder that holds no sources of the build (not scanned)

A folder named tests, and everything below it, counts at the level of the folder that
holds it. A source in a folder the table does not name is an error, and so is an include
of one: a new folder must be placed before it is used.

An include "p" is resolved as the compiler resolves it: against the including file's
folder first, then against the source root. Every quoted include must resolve to a file
of the tree.

Prints one line per fault, "file:line: what", and exits 1 when there is any; 2 when the
table cannot be read; 0 when the tree keeps its levels.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.inc', '.ipp', '.c', '.cc', '.cpp', '.cxx')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class TableError(Exception):
    pass


def read_table(path):
    """Answers ({folder: level}, {skipped folder}) from the table file."""
    levels = {}
    skipped = set()
    try:
        with open(path, encoding='utf-8') as table:
            lines = table.read().splitlines()
    except OSError as error:
        raise TableError(f'{path}: cannot read the level table: {error.strerror}')
    for number, line in enumerate(lines, 1):
        text = line.split('#', 1)[0].strip()
        if not text:
            continue
        fields = text.split()
        if len(fields) != 2:
            raise TableError(f'{path}:{number}: expected "<level> <folder>" or "skip <folder>"')
        key, folder = fields
        folder = folder.strip('/')
        if not folder or folder.startswith('.') or '\\' in folder:
            raise TableError(f'{path}:{number}: bad folder "{fields[1]}"')
        if folder in levels or folder in skipped:
            raise TableError(f'{path}:{number}: folder "{folder}" is placed twice')
        if key == 'skip':
            skipped.add(folder)
        elif key.isdigit():
            levels[folder] = int(key)
        else:
            raise TableError(f'{path}:{number}: bad level "{key}"')
    return levels, skipped


def level_folder(folder):
    """The folder whose level a folder has: the one that holds its first tests folder."""
    parts = folder.split('/') if folder else []
    if 'tests' in parts:
        parts = parts[:parts.index('tests')]
    return '/'.join(parts)


def is_skipped(folder, skipped):
    return any(folder == s or folder.startswith(s + '/') for s in skipped)


def sources(root, skipped):
    """Every source file under the root, as a path from the root, in a stable order."""
    found = []
    for current, dirs, files in os.walk(root):
        rel = os.path.relpath(current, root).replace(os.sep, '/')
        rel = '' if rel == '.' else rel
        # Hidden folders, build folders and skipped folders hold no sources of the tree.
        dirs[:] = sorted(
            d for d in dirs
            if not d.startswith('.')
            and not os.path.exists(os.path.join(current, d, 'CMakeCache.txt'))
            and not is_skipped(f'{rel}/{d}' if rel else d, skipped))
        found.extend(f'{rel}/{f}' if rel else f for f in sorted(files)
                     if f.endswith(SOURCE_SUFFIXES))
    return found


def resolve(root, including, name):
    """The included file as a path from the root, or None when no such file exists."""
    folder = os.path.dirname(including)
    for candidate in (os.path.join(folder, name), name):
        path = os.path.normpath(candidate).replace(os.sep, '/')
        if path.startswith('../') or path == '..':
            continue
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def check(root, levels, skipped):
    """Answers the list of faults ("file:line: what")."""
    faults = []

    def place(folder):
        key = level_folder(folder)
        return key, levels.get(key)

    unplaced = set()
    for source in sources(root, skipped):
        folder, level = place(os.path.dirname(source))
        if level is None:
            # Said once per folder, at its first source.
            if folder not in unplaced:
                unplaced.add(folder)
                faults.append(f'{source}:1: folder "{folder or "."}" is not in the level table')
            continue
        try:
            with open(os.path.join(root, source), encoding='utf-8', errors='replace') as f:
                lines = f.read().splitlines()
        except OSError as error:
            faults.append(f'{source}:1: cannot read: {error.strerror}')
            continue
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            target = resolve(root, source, name)
            if target is None:
                faults.append(f'{source}:{number}: includes "{name}", which is no file of the tree')
                continue
            target_folder, target_level = place(os.path.dirname(target))
            if is_skipped(os.path.dirname(target), skipped) or target_level is None:
                faults.append(f'{source}:{number}: includes "{name}" from folder '
                              f'"{target_folder or "."}", which is not in the level table')
            elif target_level > level:
                faults.append(f'{source}:{number}: includes "{name}" of {target_folder} '
                              f'(level {target_level}) from {folder} (level {level})')
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.dirname(here),
                        help='the source root (default: the tree of this script)')
    parser.add_argument('--table', help='the level table (default: <root>/tools/layers.txt)')
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    table = args.table or os.path.join(root, 'tools', 'layers.txt')
    try:
        levels, skipped = read_table(table)
    except TableError as error:
        print(error, file=sys.stderr)
        return 2
    faults = check(root, levels, skipped)
    for fault in faults:
        print(fault)
    if faults:
        print(f'check-layers: {len(faults)} include(s) break the levels of {table}',
              file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

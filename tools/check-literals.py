#!/usr/bin/env python3
"""Checks that no narrow string literal of the product carries UTF-8 text by mistake.

The system's text is CP1251 while the sources are UTF-8, so a narrow string literal that
holds a non-ASCII character (written as it is, or as a universal character name such as
\\u0410) compiles to UTF-8 bytes that every CP1251 reader shows as garbage. Such a
literal is sound in two forms only:

  - it carries the foundation's CP1251 literal helper, the suffix _cp (on any literal of
    a concatenation, since the suffix applies to the whole of it): "Текст"_cp;
  - it is passed to a function that converts from UTF-8 (it stands inside that call's
    own parentheses), so the UTF-8 bytes are what that function expects (CONVERTERS
    below, each with its reason).

Escapes such as "\\xC0" write bytes, not characters, and are taken as meant. Wide and
UTF-16/32 literals (L, u, U) hold characters, not bytes, and are not checked;
UTF-8 literals (u8) are narrow and are. Comments, character literals and the names of
quoted includes are not literals. Code under a folder named tests (the test programs)
and under fuzz/ (the fuzz targets and their seed maker) is not checked: tests build
deliberately UTF-8 bytes as input.

Prints one line per fault, "file:line: what", and exits 1 when there is any; 2 when the
root is no folder; 0 when every literal is sound.
"""

import argparse
import os
import sys

SOURCE_SUFFIXES = ('.h', '.hh', '.hpp', '.inc', '.ipp', '.c', '.cc', '.cpp', '.cxx')

# The CP1251 literal helper of the foundation (foundation/platform/Cp1251.h).
HELPER_SUFFIX = '_cp'

# Functions whose argument is UTF-8 text that they convert, by their last name (a
# qualified call such as zn::Utf8ToCp1251(...) counts as well).
CONVERTERS = {
    # The foundation's conversion from UTF-8 to the system's CP1251 text.
    'Utf8ToCp1251': 'converts UTF-8 text to CP1251',
}

# Folders whose code is not checked: any folder of this name, at any depth...
TEST_FOLDER = 'tests'
# ... and these folders of the source root.
UNCHECKED_ROOT_FOLDERS = ('fuzz',)

ENCODING_PREFIXES = {'', 'u8', 'u', 'U', 'L'}


def is_ident(c):
    return c.isalnum() or c == '_' or ord(c) > 127


class Literal:
    """A narrow or wide string literal: where it starts and what it holds."""

    def __init__(self, line, prefix, body, raw, suffix):
        self.line = line
        self.prefix = prefix    # the encoding prefix, '' for an ordinary literal
        self.body = body        # the text between the quotes, as written
        self.raw = raw
        self.suffix = suffix    # the user-defined suffix, '' when none

    def narrow(self):
        return self.prefix in ('', 'u8')

    def non_ascii(self):
        """True when the literal holds a character beyond ASCII."""
        if any(ord(c) > 127 for c in self.body):
            return True
        if self.raw:
            return False
        # A universal character name above 0x7F; a backslash escapes the next character,
        # so "\\u0410" is a backslash and the letters u0410.
        i = 0
        while i < len(self.body):
            if self.body[i] == '\\' and i + 1 < len(self.body):
                kind = self.body[i + 1]
                width = {'u': 4, 'U': 8}.get(kind)
                if width:
                    digits = self.body[i + 2:i + 2 + width]
                    if len(digits) == width and all(d in '0123456789abcdefABCDEF' for d in digits):
                        if int(digits, 16) > 0x7F:
                            return True
                i += 2
            else:
                i += 1
        return False


def tokens(text):
    """Yields (kind, value, line) over a source: kinds 'ident', 'literal', 'punct'.

    Comments and whitespace are dropped; character literals and numbers (which may hold
    digit separators, 1'000) are dropped too; the quoted name of an include is dropped.
    """
    i = 0
    n = len(text)
    line = 1
    at_line_start = True   # only whitespace since the last newline
    directive = None       # the name of the preprocessor directive of this line, if any
    while i < n:
        c = text[i]
        if c == '\n':
            line += 1
            i += 1
            at_line_start = True
            directive = None
            continue
        if c in ' \t\r\f\v':
            i += 1
            continue
        if c == '\\' and text.startswith('\n', i + 1):
            # A line continuation keeps the directive going.
            line += 1
            i += 2
            continue
        if text.startswith('//', i):
            while i < n and text[i] != '\n':
                if text[i] == '\\' and text.startswith('\n', i + 1):
                    line += 1
                    i += 1
                i += 1
            continue
        if text.startswith('/*', i):
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            line += text.count('\n', i, end)
            i = end
            continue
        starts_line = at_line_start
        at_line_start = False
        if c == '#' and starts_line:
            j = i + 1
            while j < n and text[j] in ' \t':
                j += 1
            k = j
            while k < n and is_ident(text[k]):
                k += 1
            directive = text[j:k]
            i = k
            continue
        if directive == 'include' and c in '"<':
            close = '"' if c == '"' else '>'
            end = text.find(close, i + 1)
            stop = text.find('\n', i)
            if end < 0 or (0 <= stop < end):
                end = (stop if stop >= 0 else n) - 1
            i = end + 1
            continue
        if c.isdigit() or (c == '.' and i + 1 < n and text[i + 1].isdigit()):
            i += 1
            while i < n:
                if text[i] in 'eEpP' and i + 1 < n and text[i + 1] in '+-':
                    i += 2
                elif is_ident(text[i]) or text[i] == '.':
                    i += 1
                elif text[i] == "'" and i + 1 < n and is_ident(text[i + 1]):
                    i += 1
                else:
                    break
            continue
        if is_ident(c):
            j = i
            while j < n and is_ident(text[j]):
                j += 1
            word = text[i:j]
            if j < n and text[j] == '"':
                prefix, raw = word, False
                if prefix.endswith('R'):
                    prefix, raw = prefix[:-1], True
                if prefix in ENCODING_PREFIXES:
                    literal, i, line = read_string(text, j, line, prefix, raw)
                    yield 'literal', literal, literal.line
                    continue
            if j < n and text[j] == "'" and word in ENCODING_PREFIXES:
                i, line = skip_char(text, j, line)
                continue
            yield 'ident', word, line
            i = j
            continue
        if c == '"':
            literal, i, line = read_string(text, i, line, '', False)
            yield 'literal', literal, literal.line
            continue
        if c == "'":
            i, line = skip_char(text, i, line)
            continue
        if text.startswith('::', i):
            yield 'punct', '::', line
            i += 2
            continue
        yield 'punct', c, line
        i += 1


def read_string(text, quote, line, prefix, raw):
    """Reads the literal whose opening quote is at quote; answers (literal, end, line)."""
    n = len(text)
    start_line = line
    if raw:
        open_paren = text.find('(', quote + 1)
        if open_paren < 0:
            open_paren = n
        delimiter = text[quote + 1:open_paren]
        closing = ')' + delimiter + '"'
        end = text.find(closing, open_paren + 1)
        end = n if end < 0 else end
        body = text[open_paren + 1:end]
        line += text.count('\n', quote, end)
        i = min(n, end + len(closing))
    else:
        i = quote + 1
        while i < n and text[i] != '"' and text[i] != '\n':
            if text[i] == '\\' and i + 1 < n:
                if text[i + 1] == '\n':
                    line += 1
                i += 2
            else:
                i += 1
        body = text[quote + 1:i]
        if i < n and text[i] == '"':
            i += 1
    j = i
    while j < n and is_ident(text[j]):
        j += 1
    return Literal(start_line, prefix, body, raw, text[i:j]), j, line


def skip_char(text, quote, line):
    """Skips a character literal; answers (end, line)."""
    n = len(text)
    i = quote + 1
    while i < n and text[i] != "'" and text[i] != '\n':
        i += 2 if text[i] == '\\' else 1
    i = min(n, i + 1)
    while i < n and is_ident(text[i]):
        i += 1
    return i, line


def faults_of(text):
    """Answers [(line, literal)] for every unsound literal of one source."""
    found = []
    # Each open bracket with the function it calls ('' when it calls none).
    brackets = []
    stream = list(tokens(text))
    i = 0
    while i < len(stream):
        kind, value, line = stream[i]
        if kind == 'punct':
            if value in '([{':
                callee = ''
                if value == '(' and i > 0 and stream[i - 1][0] == 'ident':
                    callee = stream[i - 1][1]
                brackets.append(callee)
            elif value in ')]}' and brackets:
                brackets.pop()
            i += 1
            continue
        if kind != 'literal':
            i += 1
            continue
        # Adjacent literals are one literal of the language.
        run = [value]
        while i + 1 < len(stream) and stream[i + 1][0] == 'literal':
            i += 1
            run.append(stream[i][1])
        i += 1
        if any(lit.suffix == HELPER_SUFFIX for lit in run):
            continue
        bad = [lit for lit in run if lit.narrow() and lit.non_ascii()]
        if not bad:
            continue
        # Passed to a converter: its call's parentheses are the innermost bracket, so
        # "Utf8ToCp1251(\"Файл \" + name)" passes while a nested call's argument is
        # checked as that call's.
        if brackets and brackets[-1] in CONVERTERS:
            continue
        found.extend((lit.line, lit) for lit in bad)
    return found


def excerpt(literal, width=40):
    text = literal.body.replace('\n', ' ')
    if len(text) > width:
        text = text[:width] + '...'
    raw = 'R' if literal.raw else ''
    return f'{literal.prefix}{raw}"{text}"{literal.suffix}'


def sources(root):
    """Every checked source under the root, as a path from the root, in a stable order."""
    found = []
    for current, dirs, files in os.walk(root):
        rel = os.path.relpath(current, root).replace(os.sep, '/')
        rel = '' if rel == '.' else rel
        # Hidden folders, build folders and test code are not checked.
        dirs[:] = sorted(
            d for d in dirs
            if not d.startswith('.')
            and d != TEST_FOLDER
            and not (not rel and d in UNCHECKED_ROOT_FOLDERS)
            and not os.path.exists(os.path.join(current, d, 'CMakeCache.txt')))
        found.extend(f'{rel}/{f}' if rel else f for f in sorted(files)
                     if f.endswith(SOURCE_SUFFIXES))
    return found


def check(root):
    """Answers the list of faults ("file:line: what")."""
    faults = []
    for source in sources(root):
        try:
            with open(os.path.join(root, source), 'rb') as f:
                data = f.read()
        except OSError as error:
            faults.append(f'{source}:1: cannot read: {error.strerror}')
            continue
        text = data.decode('utf-8', errors='surrogateescape')
        for line, literal in faults_of(text):
            faults.append(f'{source}:{line}: non-ASCII string literal {excerpt(literal)} '
                          f'without {HELPER_SUFFIX}')
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--root', default=os.path.dirname(here),
                        help='the source root (default: the tree of this script)')
    args = parser.parse_args(argv)
    root = os.path.abspath(args.root)
    if not os.path.isdir(root):
        print(f'{root}: no such folder', file=sys.stderr)
        return 2
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f'check-literals: {len(faults)} literal(s) hold UTF-8 text where CP1251 is '
              f'meant; add {HELPER_SUFFIX} or convert', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

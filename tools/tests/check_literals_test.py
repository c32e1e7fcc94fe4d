#!/usr/bin/env python3
"""Tests of tools/check-literals.py on the fixture tree tools/tests/literals/.

The fixture's product/Messages.cpp holds sound and unsound literals side by side; its
tests folder and its fuzz folder hold UTF-8 literals that are not checked. The cases of
the tokenizer work on one source written into a fresh tree.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), 'check-literals.py')
FIXTURE = os.path.join(HERE, 'literals')


def run(root):
    done = subprocess.run([sys.executable, SCRIPT, '--root', root],
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines(), done.stderr


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w', encoding='utf-8') as f:
        f.write(text)


def lines_of(out, path):
    """The line numbers that the output names for one file."""
    found = []
    for fault in out:
        name, line, _ = fault.split(':', 2)
        if name == path:
            found.append(int(line))
    return found


class CheckLiteralsTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.temp.name, 'tree')
        os.makedirs(self.root)

    def tearDown(self):
        self.temp.cleanup()

    def test_the_fixture_fails_naming_each_unsound_literal_by_file_and_line(self):
        code, out, err = run(FIXTURE)
        self.assertEqual(code, 1, err)
        self.assertEqual(out, [
            'product/Messages.cpp:11: non-ASCII string literal "Доступ запрещен" without _cp',
            'product/Messages.cpp:17: non-ASCII string literal "Файл " without _cp',
            'product/Messages.cpp:18: non-ASCII string literal u8"Ёлка" without _cp',
            'product/Messages.cpp:21: non-ASCII string literal "\\u0410" without _cp',
            'product/Messages.cpp:24: non-ASCII string literal R" Строка ")" внутри" without _cp',
            'product/Messages.cpp:27: non-ASCII string literal "Ещё" without _cp',
        ])
        self.assertIn('6 literal(s)', err)

    def test_literals_by_form(self):
        # (source, the lines named); every source is one file of a fresh tree.
        cases = [
            # The helper, on the literal or on any literal of a concatenation.
            ('auto& a = "Привет"_cp;\n', []),
            ('auto& a = "Первая "\n  "вторая"_cp;\n', []),
            ('auto& a = "Первая "_cp\n  "вторая";\n', []),
            ('auto a = "Первая "\n  "вторая";\n', [1, 2]),
            ('auto a = "plain "\n  "вторая";\n', [2]),
            # Another suffix is no helper.
            ('auto a = "Привет"s;\n', [1]),
            # Narrow and UTF-8 literals are checked, wide ones hold characters.
            ('auto a = u8"Привет";\n', [1]),
            ('auto a = L"Привет"; auto b = u"Привет"; auto c = U"Привет";\n', []),
            # Universal character names are characters; escaped bytes are bytes.
            ('auto a = "\\u0416";\n', [1]),
            ('auto a = "\\U00000416";\n', [1]),
            ('auto a = "\\u0041\\x41";\n', []),
            ('auto a = "\\xC0\\xC1\\300";\n', []),
            ('auto a = "\\\\u0416";\n', []),
            ('auto a = L"\\u0416";\n', []),
            # Escaped quotes stay inside the literal.
            ('auto& a = "Он сказал \\"да\\""_cp;\n', []),
            ('auto a = "a\\"Привет";\n', [1]),
            # Converters take UTF-8 inside their own parentheses, qualified or not.
            ('auto a = Utf8ToCp1251("Привет");\n', []),
            ('auto a = zn::Utf8ToCp1251(std::string("Файл ") + name);\n', [1]),
            ('auto a = zn::Utf8ToCp1251("Файл " + name);\n', []),
            ('auto a = Utf8ToCp1251(Format("Файл %s", {x}));\n', [1]),
            ('auto a = Cp1251ToUtf8("Привет");\n', [1]),
            ('auto a = Utf8ToCp1251(x), b = ("Привет");\n', [1]),
            # Comments, also continued or spread over lines, hold no literals.
            ('// "Привет"\n/* "Привет"\n "Привет" */ int a;\n', []),
            ('// a comment that goes on \\\n "Привет"\nauto b = "Пока";\n', [3]),
            # Character literals and digit separators start no string.
            ('int n = 1\'000\'000; auto a = "Привет";\n', [1]),
            ('char q = \'"\'; auto& a = "Привет"_cp; char e = \'\\\'\';\n', []),
            ('auto a = 0x1\'F; auto c = u8\'x\'; auto b = "Привет";\n', [1]),
            # Raw literals, with and without a delimiter, over lines.
            ('auto a = R"(Привет)";\n', [1]),
            ('auto a = u8R"(Привет)";\n', [1]),
            ('auto a = LR"(Привет)";\n', []),
            ('auto& a = R"d(\n)" "Привет" \n)d"_cp;\nauto b = "Пока";\n', [4]),
            # Include names are no literals; a macro's text is.
            ('#include "Привет.h"\n#  include <Пока.h>\n', []),
            ('#define GREETING "Привет"\n', [1]),
            ('#define GREETING \\\n  "Привет"\n', [2]),
            # A name ending in a prefix letter is a name.
            ('int R = 1; f(R, "Привет");\n', [1]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                write(self.root, 'src/Unit.cpp', text)
                code, out, err = run(self.root)
                self.assertEqual(code, 1 if expected else 0, out)
                self.assertEqual(lines_of(out, 'src/Unit.cpp'), expected, out)
                self.assertEqual(len(out), len(expected), out)

    def test_test_code_hidden_and_build_folders_are_not_checked(self):
        shutil.copytree(FIXTURE, self.root, dirs_exist_ok=True)
        os.remove(os.path.join(self.root, 'product', 'Messages.cpp'))
        unsound = 'const char* a = "Привет";\n'
        write(self.root, 'product/tests/deep/More.cpp', unsound)
        write(self.root, '.hidden/Unit.cpp', unsound)
        write(self.root, 'build/Generated.cpp', unsound)
        write(self.root, 'build/CMakeCache.txt', '\n')
        write(self.root, 'product/Notes.txt', unsound)
        self.assertEqual(run(self.root), (0, [], ''))
        # Only the source root's fuzz folder holds fuzz targets; a build folder is one
        # that CMake configured; every source suffix is read.
        write(self.root, 'product/fuzz/Unit.cpp', unsound)
        write(self.root, 'product/build/Unit.h', unsound)
        write(self.root, 'product/Unit.inc', unsound)
        code, out, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertEqual([fault.split(':')[0] for fault in out],
                         ['product/Unit.inc', 'product/build/Unit.h', 'product/fuzz/Unit.cpp'])

    def test_a_missing_root_stops_the_check(self):
        code, out, err = run(os.path.join(self.root, 'none'))
        self.assertEqual(code, 2)
        self.assertEqual(out, [])
        self.assertIn('no such folder', err)


if __name__ == '__main__':
    unittest.main()

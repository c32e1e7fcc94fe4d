#!/usr/bin/env python3
"""Tests of tools/check-layers.py on the fixture tree tools/tests/layers/.

The fixture places low/ on level 0 and high/ on level 1; low/Low.h includes
high/High.h on its line 4, the one include that breaks the levels. Every other case
works on a copy of the fixture with that line taken out or one file added.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), 'check-layers.py')
FIXTURE = os.path.join(HERE, 'layers')


def run(root, table=None):
    table = table or os.path.join(root, 'layers.txt')
    done = subprocess.run([sys.executable, SCRIPT, '--root', root, '--table', table],
                          capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout.splitlines(), done.stderr


def write(root, path, text):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'w', encoding='utf-8') as f:
        f.write(text)


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.temp.name, 'tree')
        shutil.copytree(FIXTURE, self.root)

    def tearDown(self):
        self.temp.cleanup()

    def clean_tree(self):
        """The fixture copy without its upward include."""
        path = os.path.join(self.root, 'low', 'Low.h')
        with open(path, encoding='utf-8') as f:
            lines = f.read().splitlines(keepends=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.writelines(line.replace(' + High()', '') for line in lines
                         if 'high/High.h' not in line)

    def test_the_fixture_fails_naming_the_file_and_line_of_its_upward_include(self):
        code, out, err = run(FIXTURE)
        self.assertEqual(code, 1, err)
        self.assertEqual(out, ['low/Low.h:4: includes "high/High.h" of high (level 1) '
                               'from low (level 0)'])

    def test_includes_of_the_own_level_and_below_pass(self):
        # Includes resolved from the root and from the including folder, tests folders
        # of both levels, and a downward include from high.
        self.clean_tree()
        self.assertEqual(run(self.root), (0, [], ''))

    def test_faults_that_a_change_can_bring(self):
        cases = [
            # A tests folder counts at the level of the folder that holds it.
            ('low/tests/Upward.cpp', '#include "high/High.h"\n',
             'low/tests/Upward.cpp:1: includes "high/High.h" of high (level 1) from low'),
            # A folder below tests too.
            ('low/tests/deep/Upward.cpp', '\n  #  include "high/High.h"\n',
             'low/tests/deep/Upward.cpp:2: includes "high/High.h" of high (level 1)'),
            # A relative include is resolved against the including folder.
            ('low/Rel.h', '#include "../high/High.h"\n',
             'low/Rel.h:1: includes "../high/High.h" of high (level 1) from low'),
            # A folder the table does not place, whether it includes or is included.
            ('stray/Stray.h', '#include "low/Other.h"\n',
             'stray/Stray.h:1: folder "stray" is not in the level table'),
            ('high/sub/Sub.h', '\n', 'high/sub/Sub.h:1: folder "high/sub" is not in'),
            # An include that names no file of the tree.
            ('low/Missing.h', '#include "low/Gone.h"\n',
             'low/Missing.h:1: includes "low/Gone.h", which is no file of the tree'),
        ]
        self.clean_tree()
        for path, text, expected in cases:
            with self.subTest(path=path):
                write(self.root, path, text)
                try:
                    code, out, _ = run(self.root)
                    self.assertEqual(code, 1)
                    self.assertEqual(len(out), 1, out)
                    self.assertTrue(out[0].startswith(expected), out[0])
                finally:
                    os.remove(os.path.join(self.root, path))

    def test_an_include_of_an_unplaced_folder_is_a_fault_of_the_includer(self):
        self.clean_tree()
        write(self.root, 'stray/Stray.h', '\n')
        write(self.root, 'high/UsesStray.h', '#include "stray/Stray.h"\n')
        code, out, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertIn('high/UsesStray.h:1: includes "stray/Stray.h" from folder "stray", '
                      'which is not in the level table', out)

    def test_skipped_folders_are_not_scanned(self):
        self.clean_tree()
        write(self.root, 'tools/Upward.h', '#include "high/High.h"\n')
        write(self.root, 'layers.txt', '0 low\n1 high\nskip tools\n')
        self.assertEqual(run(self.root)[0], 0)

    def test_a_table_that_cannot_be_read_stops_the_check(self):
        cases = [
            ('0 low\n1 low\n', 'layers.txt:2: folder "low" is placed twice'),
            ('0 low\none high\n', 'layers.txt:2: bad level "one"'),
            ('0 low high\n', 'layers.txt:1: expected'),
        ]
        for table, expected in cases:
            with self.subTest(table=table):
                write(self.root, 'layers.txt', table)
                code, out, err = run(self.root)
                self.assertEqual(code, 2)
                self.assertEqual(out, [])
                self.assertIn(expected, err)
        code, _, err = run(self.root, os.path.join(self.root, 'none.txt'))
        self.assertEqual(code, 2)
        self.assertIn('cannot read the level table', err)


if __name__ == '__main__':
    unittest.main()

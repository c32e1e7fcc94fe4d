#!/usr/bin/env python3
"""Tests of tools/run.sh on a copy of it in a tree of stand-ins.

The copy sits in <tree>/tools/ beside stand-ins of deps.sh and build.sh, and ZN_BUILD_DIR
names a build folder whose bin/ holds stand-ins of znhost_prepare and zenbar. Each
stand-in appends a line (its name, its working folder, its arguments) to calls.log, so
a case sees what the script ran, in which order and where, without installing or
building anything.
"""

import os
import shutil
import stat
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(os.path.dirname(HERE), 'run.sh')
VIRTUAL_DISPLAY = 'xvfb-run -a -s "-screen 0 1280x1024x24" tools/run.sh'


def write_stand_in(path, name, log):
    with open(path, 'w', encoding='utf-8') as f:
        f.write('#!/usr/bin/env bash\n'
                f'echo "{name} $PWD $*" >>"{log}"\n')
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.root = os.path.join(self.temp.name, 'tree')
        self.build = os.path.join(self.temp.name, 'build')
        self.log = os.path.join(self.temp.name, 'calls.log')
        os.makedirs(os.path.join(self.root, 'tools'))
        os.makedirs(os.path.join(self.build, 'bin'))
        shutil.copy(SCRIPT, os.path.join(self.root, 'tools', 'run.sh'))
        for name in ('deps.sh', 'build.sh'):
            write_stand_in(os.path.join(self.root, 'tools', name), name, self.log)
        for name in ('znhost_prepare', 'zenbar'):
            write_stand_in(os.path.join(self.build, 'bin', name), name, self.log)
        self.run_folder = os.path.join(self.root, 'run')

    def tearDown(self):
        self.temp.cleanup()

    def run_script(self, display, *args):
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        env['ZN_BUILD_DIR'] = self.build
        if display:
            env['DISPLAY'] = display
        return subprocess.run(['bash', os.path.join(self.root, 'tools', 'run.sh'), *args],
                              capture_output=True, text=True, timeout=60, env=env,
                              stdin=subprocess.DEVNULL)

    def calls(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding='utf-8') as f:
            return [line.rstrip('\n') for line in f]

    def config(self):
        with open(os.path.join(self.run_folder, 'config.ini'), encoding='utf-8') as f:
            return f.read()

    def test_without_a_display_it_builds_then_names_the_command_and_ends_with_2(self):
        done = self.run_script('')
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn(VIRTUAL_DISPLAY, done.stderr.splitlines()[-1])
        self.assertIn('display', done.stderr)
        self.assertEqual(done.stdout, '')
        self.assertEqual([c.split(' ')[0] for c in self.calls()], ['deps.sh', 'build.sh'])
        self.assertFalse(os.path.exists(self.run_folder), 'nothing is prepared without a display')

    def test_first_use_writes_a_local_login_and_prepares_the_store_once(self):
        done = self.run_script(':99', '--some', 'arg')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.config(), '[Login]\nLocalLogin=1\n')
        self.assertEqual(self.calls()[2:], [f'znhost_prepare {self.run_folder} ',
                                            f'zenbar {self.run_folder} --some arg'])

        # Later runs keep the folder as it is: the settings a user changed stay, and the
        # store is not prepared again.
        with open(os.path.join(self.run_folder, 'config.ini'), 'w', encoding='utf-8') as f:
            f.write('[Login]\nLocalLogin=0\nServer=host\n')
        os.remove(self.log)
        done = self.run_script(':99')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.config(), '[Login]\nLocalLogin=0\nServer=host\n')
        self.assertEqual([c.split(' ')[0] for c in self.calls()], ['deps.sh', 'build.sh', 'zenbar'])

    def test_a_failed_build_stops_the_script_before_anything_runs(self):
        with open(os.path.join(self.root, 'tools', 'build.sh'), 'a', encoding='utf-8') as f:
            f.write('exit 3\n')
        done = self.run_script(':99')
        self.assertEqual(done.returncode, 3)
        self.assertEqual([c.split(' ')[0] for c in self.calls()], ['deps.sh', 'build.sh'])
        self.assertFalse(os.path.exists(self.run_folder))

    def test_a_failed_preparation_leaves_no_settings_so_the_next_run_prepares_again(self):
        prepare = os.path.join(self.build, 'bin', 'znhost_prepare')
        with open(prepare, 'a', encoding='utf-8') as f:
            f.write('exit 4\n')
        done = self.run_script(':99')
        self.assertEqual(done.returncode, 4)
        self.assertFalse(os.path.exists(os.path.join(self.run_folder, 'config.ini')))
        self.assertNotIn('zenbar', [c.split(' ')[0] for c in self.calls()])
        write_stand_in(prepare, 'znhost_prepare', self.log)
        os.remove(self.log)
        done = self.run_script(':99')
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([c.split(' ')[0] for c in self.calls()],
                         ['deps.sh', 'build.sh', 'znhost_prepare', 'zenbar'])
        self.assertEqual(self.config(), '[Login]\nLocalLogin=1\n')


if __name__ == '__main__':
    unittest.main()

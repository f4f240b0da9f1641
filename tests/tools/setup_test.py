#!/usr/bin/env python3
"""tools/setup.sh with apt-get replaced by a stub on the PATH that records its calls.

Usage: setup_test.py SETUP_SCRIPT

On a machine the set-up has already run on, a second run must not call apt at all: a
package name dpkg never reports as installed (a virtual one) used to send every run of
run.sh and test.sh to apt-get update and install. With one package reported missing, only
that package is installed, and only by root.
"""

import os
import stat
import subprocess
import sys
import tempfile
import unittest

SETUP = None


def write_stub(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


class SetUp(unittest.TestCase):
    def run_setup(self, missing=None, uid=None):
        """Runs the set-up with apt stubbed; `missing` is a package the stubbed dpkg-query
        reports as absent (None keeps the real dpkg-query), `uid` what `id -u` says (None
        keeps the real id). Returns (exit code, output, apt calls)."""
        with tempfile.TemporaryDirectory(prefix="tavlo-setup-") as stubs:
            log = os.path.join(stubs, "apt.log")
            for tool in ("apt-get", "apt"):
                write_stub(stubs, tool, 'echo "%s $*" >> "%s"\nexit 0\n' % (tool, log))
            if missing is not None:
                write_stub(stubs, "dpkg-query", (
                    'for last; do :; done\n'
                    'if [ "$last" = "%s" ]; then exit 1; fi\n'
                    'printf "install ok installed"\n') % missing)
            if uid is not None:
                write_stub(stubs, "id", 'echo %d\n' % uid)
            env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
            result = subprocess.run(["bash", SETUP], env=env, capture_output=True, text=True,
                                    timeout=120)
            calls = []
            if os.path.exists(log):
                with open(log) as f:
                    calls = f.read().splitlines()
            return result.returncode, result.stdout + result.stderr, calls

    def test_nothing_missing_makes_no_apt_call(self):
        code, output, calls = self.run_setup()
        self.assertEqual(calls, [], "apt was called though the set-up had run: " + output)
        self.assertEqual(code, 0, output)

    def test_a_missing_package_is_the_only_one_installed(self):
        # x11-apps carries xwd, which the end-to-end screenshots need.
        cases = [
            ("root installs it", 0, 0, ["apt-get update -qq",
                                        "apt-get install -y -qq --no-install-recommends x11-apps"]),
            ("a user is told what to install", 1000, 1, []),
        ]
        for name, uid, expected_code, expected_calls in cases:
            with self.subTest(name):
                code, output, calls = self.run_setup(missing="x11-apps", uid=uid)
                self.assertEqual(code, expected_code, output)
                self.assertEqual(calls, expected_calls, output)
                self.assertIn("x11-apps", output)


if __name__ == "__main__":
    SETUP = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""bench/run.sh --before, briefly, on two copies of the built programs: the two builds' lockgates
run at the same time, each in a folder and on an encoder state file of its own, and the report
sets this build against the one before. No figure is judged: the machine's pace is not a test's.

    bench_before_test.py SOURCE_DIR BIN_DIR
"""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE, BIN = (os.path.abspath(a) for a in sys.argv[1:3])
del sys.argv[1:3]

# Notes each start of lockgate (its process, its encoder state file, whether the other build's
# lockgate was running then, its arguments) and becomes the real one.
WRAPPER = """#!/bin/sh
other=0
for pid in $(cut -d' ' -f1 {other} 2>/dev/null); do [ -d /proc/$pid ] && other=1; done
echo "$$ ${{HOTELLOCK_SIM_FILE:-}} $other $*" >> {calls}
exec {real} "$@"
"""


class BenchBeforeTest(unittest.TestCase):
    def test_the_builds_run_at_once_each_in_a_folder_of_its_own(self):
        with tempfile.TemporaryDirectory() as scratch:
            for label, other in (("before", "after"), ("after", "before")):
                folder = os.path.join(scratch, label)
                os.mkdir(folder)
                for name in os.listdir(BIN):
                    if name != "lockgate":
                        os.symlink(os.path.join(BIN, name), os.path.join(folder, name))
                with open(os.path.join(folder, "lockgate"), "w") as f:
                    f.write(WRAPPER.format(other=os.path.join(scratch, other + ".calls"),
                                           calls=os.path.join(scratch, label + ".calls"),
                                           real=os.path.join(BIN, "lockgate")))
                os.chmod(os.path.join(folder, "lockgate"), 0o755)
            result = subprocess.run(["bench/run.sh", "--runs", "1", "--seconds", "1", "--idle", "100",
                                     "--before", os.path.join(scratch, "before")], cwd=SOURCE,
                                    env=dict(os.environ, LOCKGATE_BIN=os.path.join(scratch, "after")),
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
            self.assertEqual(result.returncode, 0, result.stdout)
            self.assertIn("## This build against the one before", result.stdout)

            starts = {}
            for label in ("before", "after"):
                with open(os.path.join(scratch, label + ".calls")) as f:
                    starts[label] = [line.split() for line in f if "--headless" in line]
                self.assertTrue(starts[label], label)
            folders = {label: {s[s.index("--dir") + 1] for s in starts[label]} for label in starts}
            states = {label: {s[1] for s in starts[label]} for label in starts}
            self.assertFalse(folders["before"] & folders["after"], folders)
            self.assertFalse(states["before"] & states["after"], states)
            self.assertTrue(any(s[2] == "1" for label in starts for s in starts[label]),
                            "no lockgate started while the other build's ran")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""scripts/check-format.sh on a scratch repository: what it lets through on changed lines (the
writer's own wrapping, the layouts the code uses), what it stops (spacing, braces, required line
breaks, indentation, include order, width), the lines it leaves alone (untouched, moved) and what
--fix does.

    check_format_test.py SOURCE_DIR

Exits 77 (skipped) without git or clang-format.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))

BASE = textwrap.dedent("""\
    #include "a.h"

    #include <string>
    #include <vector>

    #include "base/Clock.h"
    #include "net/Outbox.h"

    namespace {

    int Old( int x ) { return x; }

    } // namespace

    int Sum(int a, int b)
    {
        return a + b;
    }
    """)

# Appended to BASE: (what, the code, None when it passes or a piece of the fault reported).
APPENDED = [
    ("arguments wrapped where clang-format would not", """
        void Call()
        {
            Something(first_argument_value, second_argument_value,
                      third_argument_value);
        }""", None),
    ("a wrap after the assignment", """
        void Wrap()
        {
            const std::string value =
                First() + Second();
        }""", None),
    ("a lambda that is not the last argument", """
        void Call()
        {
            Session.Run("text", [&](int sql) {
                Use(sql);
                More(sql);
            }, true);
        }""", None),
    ("a lambda kept on one line in a table", """
        const Case Cases[] = {
            {"folder", [&](const Folder& f) { fs::remove(f.Path); fs::create_directory(f.Path); }},
        };""", None),
    ("a table of cases packed several to a line", """
        void Table()
        {
            const Case cases[] = {
                {"8886", 8886}, {"-12", -12}, {"+7", 7},
                {"0x22B6", 8886},
            };
        }""", None),
    ("empty bodies on one line and on two", """
        TX::TX(int a) : A_(a)
        {
        }
        TY::TY(int a) : A_(a) {}""", None),
    ("a short function and an inline one written out", """
        int One()
        {
            return 1;
        }
        class A {
        public:
            void TearDown() override
            {
                Close();
            }
            void SetUp() override { Open(); }
        };""", None),
    ("a function-try-block", """
        TOutbox::TOutbox(int log) try
            : Log_(log)
        {
            Start();
        } catch (const std::exception& e) {
            throw;
        }""", None),
    ("case labels on one line and on their own", """
        void Switch(int c)
        {
            switch (c) {
            case 1: One(); break;
            case 2:
                Two();
                break;
            }
        }""", None),
    ("a sum wrapped before its operator", """
        std::string Joined()
        {
            return "<title>" + Escaped(title)
                   + "</title>";
        }""", None),
    ("no space after if", """
        void F()
        {
            if(x)
                G();
        }""", "spacing before ("),
    ("a pointer's star beside the name", """
        void F(int *p)
        {
            G(p);
        }""", "spacing before *"),
    ("a function's brace at the end of its line", """
        void F() {
            G();
        }""", "a function's opening brace stands on a line of its own"),
    ("an if's brace on a line of its own", """
        void F()
        {
            if (x)
            {
                G();
            }
        }""", "an opening brace stays on the line of what it opens"),
    ("else on the line after the brace", """
        void F()
        {
            if (x) {
                G();
            }
            else {
                H();
            }
        }""", "else stays on the line of the closing brace"),
    ("an if and its statement on one line", """
        void F()
        {
            if (x) return;
        }""", "a line break belongs before return"),
    ("two spaces of indentation", """
        void F()
        {
            if (x) {
              G();
            }
        }""", "indented by 6, clang-format indents by 8"),
    ("a short body indented by two", """
        int One()
        {
          return 1;
        }""", "indented by 2, the block's lines by 4"),
    ("a lambda's body indented by two", """
        void F()
        {
            auto job = std::make_shared<TJob>([](TNote&) -> std::string {
              throw std::runtime_error("the encoder broke");
            });
        }""", "indented by 6, the block's lines by 8"),
    ("a namespace's contents indented", """
        namespace a {
            int x = 1;
        }""", "indented by 4, clang-format indents by 0"),
    ("a wrap after the operator", """
        void F()
        {
            const int value = First() +
                              Second();
        }""", "a wrapped line begins with its operator, not ends in it"),
    ("spaces at the end of a line", "\nvoid F()\n{\n    G();   \n}", "spaces at the end of the line"),
    ("a line of 121 columns", "\nvoid F()\n{\n    G(\"" + "x" * 111 + "\");\n}", "121 columns, more than 120"),
    ("a line of Chinese text wider than 120 columns", "\nvoid F()\n{\n    G(\"" + "读" * 55 + "x\");\n}",
     "121 columns, more than 120"),
]

# BASE with one include put in: (what, the include, its line, None or a piece of the fault).
INCLUDES = [
    ("in order", "#include <map>", 3, None),
    ("in order, letter case aside", '#include "Fixture.h"', 7, None),
    ("in order, capitals first", '#include "Fixture.h"', 6, None),
    ("out of order", "#include <zlib.h>", 3, "<zlib.h> goes after <string>: includes are sorted"),
]


def run(args, cwd, env=None):
    return subprocess.run(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class CheckFormatTest(unittest.TestCase):
    def setUp(self):
        self.repo = tempfile.mkdtemp()
        os.mkdir(os.path.join(self.repo, "scripts"))
        shutil.copy(os.path.join(SOURCE, ".clang-format"), self.repo)
        for script in ("check-format.sh", "format-layout.py"):
            shutil.copy(os.path.join(SOURCE, "scripts", script), os.path.join(self.repo, "scripts"))
        self.write("a.cpp", BASE)
        self.git("init", "-q")
        self.commit("the base")

    def tearDown(self):
        shutil.rmtree(self.repo)

    def git(self, *args):
        result = run(["git", "-c", "user.name=t", "-c", "user.email=t@example.org", *args], self.repo)
        self.assertEqual(result.returncode, 0, result.stdout)

    def commit(self, message):
        self.git("add", "-A")
        self.git("commit", "-q", "-m", message)

    def write(self, name, text):
        with open(os.path.join(self.repo, name), "w", encoding="utf-8") as f:
            f.write(text)

    def read(self, name):
        with open(os.path.join(self.repo, name), encoding="utf-8") as f:
            return f.read()

    def check(self, *args, ci=False):
        env = dict(os.environ, CI="true" if ci else "")
        return run(["scripts/check-format.sh", *args], self.repo, env)

    def expect(self, result, fault):
        if fault is None:
            self.assertEqual(result.returncode, 0, result.stdout)
        else:
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn(fault, result.stdout)

    def test_changed_lines_are_held_to_the_layout_but_not_to_clang_formats_wrapping(self):
        for what, code, fault in APPENDED:
            with self.subTest(what):
                self.write("a.cpp", BASE + textwrap.dedent(code) + "\n")
                self.expect(self.check("HEAD"), fault)

    def test_a_changed_include_stands_in_order_among_its_neighbours(self):
        for what, include, line, fault in INCLUDES:
            with self.subTest(what):
                lines = BASE.split("\n")
                lines.insert(line - 1, include)
                self.write("a.cpp", "\n".join(lines))
                self.expect(self.check("HEAD"), fault)

    def test_lines_not_changed_are_left_alone_even_in_a_changed_file_or_moved_to_another(self):
        # Old( int x ) breaks the layout: touching the file elsewhere, or moving the function to
        # another file unchanged, does not make it the writer's to mend.
        self.write("a.cpp", BASE + "\nint Twice(int a)\n{\n    return 2 * a;\n}\n")
        self.expect(self.check("HEAD"), None)
        old = "int Old( int x ) { return x; }\n"
        moved = "int Older( int value ) { return value * 2; }\n"
        self.write("a.cpp", BASE.replace(old, moved))
        self.commit("a longer old function")
        self.write("a.cpp", BASE.replace(old, ""))
        self.write("b.cpp", '#include "b.h"\n\n' + moved)
        self.git("add", "b.cpp")
        self.expect(self.check("HEAD"), None)
        self.write("b.cpp", '#include "b.h"\n\n' + moved.replace("* 2", "* 3"))
        self.expect(self.check("HEAD"), "spacing before int")

    def test_under_ci_the_last_commit_is_checked_and_nothing_uncommitted(self):
        self.write("a.cpp", BASE + "\nvoid F() {\n    G();\n}\n")
        self.commit("a function's brace at the end of its line")
        self.write("a.cpp", BASE + "\nvoid F()\n{\n    G();\n}\n")
        self.expect(self.check(ci=True), "a function's opening brace stands on a line of its own")
        self.expect(self.check(), None)
        self.commit("mended")
        self.expect(self.check(ci=True), None)
        self.expect(self.check("HEAD~2", ci=True), None)

    def test_fix_lays_out_only_the_blocks_at_fault(self):
        wrapped = "int Kept(int first,\n         int second)\n{\n    return first;\n}\n\n"
        with_kept = BASE.replace("int Sum", wrapped + "int Sum")
        self.write("a.cpp", with_kept + "\nvoid F() {\n  if(x) return;\n}\n")
        self.expect(self.check("--fix", "HEAD"), None)
        self.assertEqual(self.read("a.cpp"), with_kept + "\nvoid F()\n{\n    if (x)\n        return;\n}\n")
        self.expect(self.check("HEAD"), None)

    def test_a_base_that_is_no_commit_is_refused(self):
        result = self.check("no-such-commit")
        self.assertEqual(result.returncode, 2)
        self.assertIn("no-such-commit is not a commit", result.stdout)


if __name__ == "__main__":
    if not shutil.which("git") or not (shutil.which("clang-format-14") or shutil.which("clang-format")):
        print("git or clang-format is missing: skipped")
        sys.exit(77)
    unittest.main()

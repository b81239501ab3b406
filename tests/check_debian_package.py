#!/usr/bin/env python3
"""Checks the .deb package as Debian would, then installs it into a scratch
root, runs the black-box suite's Behaviour group on the installed program,
shows the installed Korean manual page as man does for a Korean locale, and
removes it again.

usage: check_debian_package.py [--run-under COMMAND] PACKAGE.deb

Needs lintian, man-db, dpkg and localedef with the Korean locale's sources
(Debian: locales). The scratch root has its own package database
and nothing else: this machine's own packages are left alone, so the package's
dependencies are forced there, and the program runs on this machine's libraries
(for another architecture, its multiarch ones). A package for another processor
family runs under the emulator that --run-under names, such as qemu-aarch64.
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
package = None  # set from the command line
run_under = []  # the emulator, from the command line

PROGRAM = "usr/bin/primes"
MANUAL_PAGE = "usr/share/man/man1/primes.1.gz"
KOREAN_MANUAL_PAGE = "usr/share/man/ko/man1/primes.1.gz"
DOCUMENTS = ["usr/share/doc/primes/" + name
             for name in ("copyright", "changelog.gz", "README.md.gz", "README.ko.md.gz", "doc/testing.md.gz",
                          "doc/windows.md.gz", "doc/performance.md.gz", "doc/code.md.gz")]
# Words of the Korean manual page as it must show: its name line, section
# headings, and the program's own words for prime and sum of the primes.
KOREAN_WORDS = ["primes - 주어진 수까지의 소수와 그 합을 한국어로 출력한다", "이름", "설명", "종료 상태", "소수의 합"]


def dpkg(root, *args):
    return subprocess.run(["dpkg", "--root", root, "--force-not-root", "--log=/dev/null", *args],
                          capture_output=True, text=True)


def install_into(root, testcase):
    """Installs the package into root, a scratch root with a package database
    of its own."""
    for folder in ("var/lib/dpkg/info", "var/lib/dpkg/updates"):
        os.makedirs(os.path.join(root, folder))
    for name in ("status", "available"):
        open(os.path.join(root, "var/lib/dpkg", name), "w").close()
    architecture = subprocess.run(["dpkg-deb", "--field", package, "Architecture"], capture_output=True,
                                  text=True, check=True).stdout.strip()
    if architecture not in ("all", subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                                  text=True, check=True).stdout.strip()):
        testcase.assertEqual(dpkg(root, "--add-architecture", architecture).returncode, 0)
    installed = dpkg(root, "--force-depends", "--install", package)
    testcase.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)


def files_under(root):
    """Every file and link under root, but the package database."""
    found = set()
    for folder, folders, files in os.walk(root):
        if os.path.relpath(folder, root) == "var":
            folders[:] = [name for name in folders if name != "lib"]
        found.update(os.path.relpath(os.path.join(folder, name), root) for name in files)
    return found


class DebianPackage(unittest.TestCase):
    def test_lintian_reports_nothing_even_pedantic(self):
        # Among its tags, those of a program built without Debian's hardening.
        done = subprocess.run(["lintian", "--fail-on", "error,warning,info,pedantic", "--display-info", "--pedantic",
                               package], capture_output=True, text=True)
        tags = [line for line in done.stdout.splitlines() if line[:2] in ("E:", "W:", "I:", "P:", "X:")]
        self.assertEqual(tags, [], done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_dependencies_are_read_off_the_program(self):
        depends = subprocess.run(["dpkg-deb", "--field", package, "Depends"], capture_output=True, text=True,
                                 check=True).stdout
        self.assertIn("libc6 (>= ", depends)
        self.assertIn("libstdc++6 (>= ", depends)

    def test_manual_page_renders_without_warnings(self):
        with tempfile.TemporaryDirectory() as tree:
            subprocess.run(["dpkg-deb", "-x", package, tree], check=True)
            page = os.path.join(tree, MANUAL_PAGE)
            done = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                                  env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual(done.stderr, "")
        self.assertEqual(done.returncode, 0)
        self.assertIn("primes - list the primes up to a number", done.stdout)

    def test_installed_korean_manual_page_shows_for_a_korean_locale(self):
        # As `man -L ko primes` shows it to a user of a Korean UTF-8 locale, made
        # here with localedef as the black-box suite makes its locales.
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as locales:
            install_into(root, self)
            made = subprocess.run(["localedef", "-i", "ko_KR", "-f", "UTF-8", os.path.join(locales, "ko_KR.UTF-8")],
                                  capture_output=True, text=True)
            self.assertEqual(made.returncode, 0, "localedef cannot make ko_KR.UTF-8 (Debian: locales): " + made.stderr)
            environment = {name: value for name, value in os.environ.items()
                           if name not in ("LANGUAGE", "MANOPT", "MANPAGER", "PAGER") and not name.startswith("LC_")}
            environment.update(LANG="ko_KR.UTF-8", LOCPATH=locales, MANWIDTH="80",
                               MANPATH=os.path.join(root, "usr/share/man"))
            done = subprocess.run(["man", "--warnings", "-L", "ko", "primes"], capture_output=True, env=environment)
        shown = done.stdout.decode("utf-8", errors="replace")
        self.assertEqual(done.stderr.decode("utf-8", errors="replace"), "")
        self.assertEqual(done.returncode, 0)
        for words in KOREAN_WORDS:
            self.assertIn(words, shown)

    def test_installs_runs_and_removes_without_a_trace(self):
        with tempfile.TemporaryDirectory() as root:
            install_into(root, self)
            self.assertLessEqual({PROGRAM, MANUAL_PAGE, KOREAN_MANUAL_PAGE, *DOCUMENTS}, files_under(root))
            emulated = ["--emulated"] if run_under else []
            suite = subprocess.run([sys.executable, os.path.join(HERE, "blackbox.py"), *emulated, "-k", "Behaviour",
                                    "--", *run_under, os.path.join(root, PROGRAM)], capture_output=True, text=True)
            self.assertEqual(suite.returncode, 0, suite.stderr)

            removed = dpkg(root, "--purge", "primes")
            self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
            self.assertEqual(files_under(root), set())


if __name__ == "__main__":
    if len(sys.argv) < 2 or not sys.argv[-1].endswith(".deb"):
        sys.exit(__doc__)
    package = os.path.abspath(sys.argv.pop())
    if len(sys.argv) == 3 and sys.argv[1] == "--run-under":
        run_under = sys.argv.pop().split()
        sys.argv.pop()
    unittest.main(verbosity=2)

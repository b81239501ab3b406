#!/usr/bin/env python3
"""Checks that the README's table of prerequisites names every Debian package
that .ci/run installs, so that what a user is told to install and what CI
really needs cannot drift apart.

usage: check_prerequisites.py SOURCE_DIR

The table is the README's one whose second column is headed "Debian packages";
its packages are the words in backquotes there. .ci/run's are those of its
`packages=( ... )` list.
"""

import os
import re
import sys


def installed_by_ci(script):
    found = re.search(r"^packages=\((.*?)\)", script, re.MULTILINE | re.DOTALL)
    if not found:
        sys.exit(".ci/run has no packages=( ... ) list")
    return {word for line in found.group(1).splitlines() for word in line.split("#", 1)[0].split()}


def named_in_readme(readme):
    lines = readme.splitlines()
    for at, line in enumerate(lines):
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if line.startswith("|") and len(cells) >= 2 and cells[1] == "Debian packages":
            rows = []
            for row in lines[at + 2:]:
                if not row.startswith("|"):
                    break
                rows.append(row.split("|")[2])
            return {word for row in rows for quoted in re.findall(r"`([^`]*)`", row) for word in quoted.split()}
    sys.exit('README.md has no table headed "Debian packages"')


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(os.path.join(sys.argv[1], ".ci", "run"), encoding="utf-8") as file:
        needed = installed_by_ci(file.read())
    with open(os.path.join(sys.argv[1], "README.md"), encoding="utf-8") as file:
        named = named_in_readme(file.read())
    missing = sorted(needed - named)
    for package in missing:
        print(f".ci/run installs {package}, which the README's table of prerequisites does not name")
    print(f"{len(needed)} packages that .ci/run installs, {len(named)} that the README names: {len(missing)} missing")
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks that the README's table of prerequisites names every Debian package
that .ci/run installs, so that what a user is told to install and what CI
really needs cannot drift apart.

usage: check_prerequisites.py SOURCE_DIR
       check_prerequisites.py --row TASK SOURCE_DIR

The table is the README's one whose second column is headed "Debian packages";
its packages are the words in backquotes there. .ci/run's are those of its
`packages=( ... )` list. With --row, prints the packages of the one row whose
task (first column) starts with TASK, one line, space-separated: what
tests/fresh_root.sh installs for each step, read from the table itself.
"""

import os
import re
import sys


def installed_by_ci(script):
    found = re.search(r"^packages=\((.*?)\)", script, re.MULTILINE | re.DOTALL)
    if not found:
        sys.exit(".ci/run has no packages=( ... ) list")
    return {word for line in found.group(1).splitlines() for word in line.split("#", 1)[0].split()}


def table_rows(readme):
    """(task, [package...]) for each row of the table."""
    lines = readme.splitlines()
    for at, line in enumerate(lines):
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if line.startswith("|") and len(cells) >= 2 and cells[1] == "Debian packages":
            rows = []
            for row in lines[at + 2:]:
                if not row.startswith("|"):
                    break
                task, packages = row.split("|")[1:3]
                rows.append((task.strip(), [word for quoted in re.findall(r"`([^`]*)`", packages)
                                            for word in quoted.split()]))
            return rows
    sys.exit('README.md has no table headed "Debian packages"')


def named_in_readme(readme):
    return {package for _, packages in table_rows(readme) for package in packages}


def main():
    arguments = sys.argv[1:]
    task = None
    if arguments[:1] == ["--row"] and len(arguments) == 3:
        task, arguments = arguments[1], arguments[2:]
    if len(arguments) != 1:
        sys.exit(__doc__)
    with open(os.path.join(arguments[0], "README.md"), encoding="utf-8") as file:
        readme = file.read()
    if task is not None:
        found = [packages for name, packages in table_rows(readme) if name.startswith(task)]
        if len(found) != 1 or not found[0]:
            sys.exit(f"README.md's table of prerequisites has {len(found)} rows for \"{task}\", not one with packages")
        print(" ".join(found[0]))
        return
    with open(os.path.join(arguments[0], ".ci", "run"), encoding="utf-8") as file:
        needed = installed_by_ci(file.read())
    named = named_in_readme(readme)
    missing = sorted(needed - named)
    for package in missing:
        print(f".ci/run installs {package}, which the README's table of prerequisites does not name")
    print(f"{len(needed)} packages that .ci/run installs, {len(named)} that the README names: {len(missing)} missing")
    sys.exit(1 if missing else 0)


if __name__ == "__main__":
    main()

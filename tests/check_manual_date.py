#!/usr/bin/env python3
"""Checks that the manual page's date, the third field of its .TH line, is the
day its text last changed, in UTC: the day of the newest commit that changed
any other line of doc/primes.1, or today where the page in the work tree
differs from the last commit's beyond that line, as it will be when committed.
The date's own line is left out of the comparison, so that a commit that only
sets it is no change of the text.

usage: check_manual_date.py SOURCE_DIR

Ends with status 1, naming the date the page should bear, where it bears
another; with status 77 (skipped), saying why, where SOURCE_DIR holds no git
history of the page (a tarball, a shallow clone that starts after its last
change) or where git is not installed.
"""

import datetime
import os
import re
import shutil
import subprocess
import sys

PAGE = "doc/primes.1"
SKIPPED = 77


def git(source_dir, *arguments):
    done = subprocess.run(["git", "-C", source_dir, *arguments], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else None


def text_and_date(page):
    """The page without its .TH line, and the date on that line."""
    lines = page.splitlines(keepends=True)
    at = next((n for n, line in enumerate(lines) if line.startswith(".TH ")), None)
    if at is None:
        sys.exit(f"{PAGE} has no .TH line")
    fields = re.findall(r'"[^"]*"|\S+', lines[at])
    return "".join(lines[:at] + lines[at + 1:]), fields[3].strip('"') if len(fields) > 3 else ""


def day_of(epoch):
    return datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).date().isoformat()


def last_change(source_dir, text):
    """(day, where) of the last change of the page's text, or None where its
    history cannot tell."""
    top = git(source_dir, "rev-parse", "--show-toplevel")
    if top is None or os.path.realpath(top.strip()) != os.path.realpath(source_dir):
        return None  # no git, or the source unpacked inside another project's work tree
    at_head = git(source_dir, "show", f"HEAD:{PAGE}")
    if at_head is None or text_and_date(at_head)[0] != text:
        return datetime.datetime.now(datetime.timezone.utc).date().isoformat(), "in the work tree, not yet committed"
    # A shallow clone lists the commits whose parents it lacks.
    grafted = set()
    shallow = os.path.join(source_dir, git(source_dir, "rev-parse", "--git-path", "shallow").strip())
    if os.path.exists(shallow):
        with open(shallow, encoding="ascii") as file:
            grafted = set(file.read().split())
    for line in git(source_dir, "log", "--format=%H %ct %P", "--", PAGE).splitlines():
        commit, epoch, *parents = line.split()
        if commit in grafted:
            return None  # its parents are not here: whether it changed the text is unknown
        before = git(source_dir, "show", f"{parents[0]}:{PAGE}") if parents else None
        if before is None or text_and_date(before)[0] != text_and_date(git(source_dir, "show", f"{commit}:{PAGE}"))[0]:
            return day_of(epoch), f"in commit {commit[:7]}"
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source_dir = sys.argv[1]
    with open(os.path.join(source_dir, PAGE), encoding="utf-8") as file:
        text, date = text_and_date(file.read())
    if shutil.which("git") is None:
        print("cannot run here: git not found (Debian: git)")
        sys.exit(SKIPPED)
    changed = last_change(source_dir, text)
    if changed is None:
        print(f"cannot run here: {source_dir} holds no git history of {PAGE}")
        sys.exit(SKIPPED)
    day, where = changed
    if date != day:
        print(f"{PAGE} is dated {date or 'nothing'}, but its text last changed on {day} (UTC), {where}: "
              f"give its .TH line the date {day}, then bring po/ko.po in step (po/po4a.cfg says how)")
        sys.exit(1)
    print(f"{PAGE} is dated {date}, the day its text last changed, {where}")


if __name__ == "__main__":
    main()

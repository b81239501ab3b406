#!/usr/bin/env python3
"""Checks that the Korean pages are in step with the English ones: po4a, run
as a translator runs it (po/po4a.cfg) but into a scratch folder, brings the
Korean translation, po/ko.po, up to date with the English pages, and then
no string may be untranslated or fuzzy, every code block must stand in it
unchanged, and the README.ko.md that it makes must be the one committed.

usage: check_translation.py PO4A SOURCE_DIR

Prints each string that falls short, by the start of its English, and ends
with status 1 if there is one. The source tree is left as it is.
"""

import os
import re
import subprocess
import sys
import tempfile

COMMITTED = ["README.ko.md"]  # the Korean pages kept in the repository
HOW_TO_FIX = ("to bring them in step, from the top of the source tree: po4a --force po/po4a.cfg, translate each new "
              "or fuzzy string of po/ko.po, run the same command again, and commit po/ko.po and README.ko.md "
              "(po/po4a.cfg says more)")


def unquoted(lines):
    text = "".join(re.match(r'^(?:msgid |msgstr )?"(.*)"$', line).group(1) for line in lines)
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), text)


def entries(po_text):
    """(comments, msgid, msgstr) of every live entry but the header."""
    for block in po_text.split("\n\n"):
        lines = [line for line in block.strip("\n").splitlines() if not line.startswith("#~")]
        if not any(line.startswith("msgid ") for line in lines):
            continue
        at_id = next(n for n, line in enumerate(lines) if line.startswith("msgid "))
        at_str = next(n for n, line in enumerate(lines) if line.startswith("msgstr "))
        msgid = unquoted(lines[at_id:at_str])
        if msgid:
            yield lines[:at_id], msgid, unquoted(lines[at_str:])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    po4a, source_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as scratch:
        os.mkdir(os.path.join(scratch, "po"))
        # --force: the template is made anew from the English pages, whatever the
        # times of the files.
        done = subprocess.run([po4a, "--force", "--srcdir", source_dir, "--destdir", scratch,
                               os.path.join(source_dir, "po", "po4a.cfg")], cwd=scratch, capture_output=True,
                              text=True)
        if done.returncode != 0:
            sys.exit(f"po4a failed:\n{done.stdout}{done.stderr}")
        with open(os.path.join(scratch, "po", "ko.po"), encoding="utf-8") as file:
            found = list(entries(file.read()))
        problems = []
        for comments, msgid, msgstr in found:
            start = msgid.splitlines()[0][:60]
            if any(line.startswith("#,") and "fuzzy" in line for line in comments):
                problems.append(f"fuzzy: {start}")
            elif not msgstr:
                problems.append(f"untranslated: {start}")
            elif any(line.startswith("#. type: Fenced code block") for line in comments) and msgstr != msgid:
                problems.append(f"a code block translated: {start}")
        for page in COMMITTED:
            with open(os.path.join(scratch, page), "rb") as made, open(os.path.join(source_dir, page), "rb") as kept:
                if made.read() != kept.read():
                    problems.append(f"{page} differs from what po4a makes of the English and po/ko.po now")
    for problem in problems:
        print(problem)
    if problems:
        print(HOW_TO_FIX)
    print(f"{len(found)} strings of the English pages, {', '.join(COMMITTED)} compared: {len(problems)} out of step")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks that every relative link of the README, in English and Korean, and
of the pages in doc/ leads to a file: in the source tree, and inside each package given, where the
pages travel with the program. In a .deb or a tarball the pages lie under
share/doc/primes, compressed as Debian does, so a link to X is kept there by
X or X.gz; in the zip they lie beside the program, as in the source tree.

usage: check_links.py SOURCE_DIR [PACKAGE.deb|PACKAGE.tar.gz|PACKAGE.zip ...]

Prints each broken link, with the page and the package it is broken in, and
ends with status 1 if there is one.
"""

import glob
import gzip
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import zipfile

# [text](target) or [text](target "title"); an image's ![..](..) alike.
LINK = re.compile(r"\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
DOCDIR = "share/doc/primes"


def pages_of(source_dir):
    return ["README.md", "README.ko.md"] + sorted(os.path.relpath(page, source_dir)
                                                  for page in glob.glob(os.path.join(source_dir, "doc", "*.md")))


def relative_links(text):
    """The targets that name a file of the tree: no scheme, no bare #anchor."""
    for target in LINK.findall(text):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.IGNORECASE) or target.startswith("#"):
            continue
        yield target.split("#", 1)[0]


def broken_links(root, pages, compressed):
    """Every (page, target) whose target is missing under root, which holds the
    pages at their places in the source tree (each X.gz where compressed)."""
    variants = (lambda path: [path, path + ".gz"]) if compressed else (lambda path: [path])
    broken = []
    for page in pages:
        found = [path for path in variants(os.path.join(root, page)) if os.path.isfile(path)]
        if not found:
            broken.append((page, "(the page itself)"))
            continue
        opener = gzip.open if found[0].endswith(".gz") else open
        with opener(found[0], "rt", encoding="utf-8") as file:
            text = file.read()
        for target in relative_links(text):
            path = os.path.normpath(os.path.join(root, os.path.dirname(page), target))
            if not any(os.path.exists(candidate) for candidate in variants(path)):
                broken.append((page, target))
    return broken


def unpacked(package, into):
    """Unpacks the package and gives the folder that holds its README, and
    whether its pages are compressed."""
    if package.endswith(".deb"):
        subprocess.run(["dpkg-deb", "-x", package, into], check=True)
        return os.path.join(into, "usr", DOCDIR), True
    # The archives are this build's own: unpacked as they are, links and all.
    if package.endswith(".tar.gz"):
        with tarfile.open(package) as archive:
            archive.extractall(into)
        compressed = True
    elif package.endswith(".zip"):
        with zipfile.ZipFile(package) as archive:
            archive.extractall(into)
        compressed = False
    else:
        sys.exit(f"{package}: not a .deb, .tar.gz or .zip")
    # The archive's one top folder, named for the package.
    (top,) = os.listdir(into)
    root = os.path.join(into, top, DOCDIR) if compressed else os.path.join(into, top)
    return root, compressed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    source_dir, packages = sys.argv[1], sys.argv[2:]
    pages = pages_of(source_dir)
    broken = [(page, target, "the source tree") for page, target in broken_links(source_dir, pages, False)]
    for package in packages:
        with tempfile.TemporaryDirectory() as into:
            root, compressed = unpacked(os.path.abspath(package), into)
            broken += [(page, target, os.path.basename(package))
                       for page, target in broken_links(root, pages, compressed)]
    for page, target, where in broken:
        print(f"broken link in {page}, in {where}: {target}")
    places = ["the source tree"] + [os.path.basename(package) for package in packages]
    print(f"{len(pages)} pages checked in {', '.join(places)}: {len(broken)} broken links")
    sys.exit(1 if broken else 0)


if __name__ == "__main__":
    main()

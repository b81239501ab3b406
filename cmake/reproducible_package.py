#!/usr/bin/env python3
"""Makes a package's bytes depend on its files' names and contents alone, as
reproducible-builds.org asks: before packing, folders 0755 and files 0755 if
executable by anyone and 0644 otherwise, whatever the umask; after, every time
SOURCE_DATE_EPOCH, owner root, and archive members sorted by name.

usage: reproducible_package.py modes FOLDER     the files to be packed, before
       reproducible_package.py repack PACKAGE   a .tar.gz, .zip or .deb, after
"""

import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def set_modes(folder):
    for parent, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(parent, name)
            if not os.path.islink(path):
                executable = os.path.isdir(path) or os.stat(path).st_mode & 0o111
                os.chmod(path, 0o755 if executable else 0o644)


def repack_tar_gz(path, epoch):
    with tarfile.open(path, "r:gz") as archive:
        members = [(member, archive.extractfile(member).read() if member.isfile() else None)
                   for member in archive.getmembers()]
    out = io.BytesIO()
    # GNU format: no extended headers, which would carry times of their own.
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for member, data in sorted(members, key=lambda pair: pair[0].name):
            member.mtime = epoch
            member.uid = member.gid = 0
            member.uname = member.gname = "root"
            archive.addfile(member, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as raw, gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9,
                                                mtime=epoch) as packed:
        packed.write(out.getvalue())


def repack_zip(path, epoch):
    with zipfile.ZipFile(path) as archive:
        members = [(info, archive.read(info)) for info in archive.infolist()]
    # A zip's times are local and start in 1980; UTC keeps them the same everywhere.
    date_time = time.gmtime(max(epoch, 315532800))[:6]
    with zipfile.ZipFile(path, "w") as archive:
        for info, data in sorted(members, key=lambda pair: pair[0].filename):
            # The modes, set before packing, are kept; the extra fields, which
            # hold times and owners, are not.
            fresh = zipfile.ZipInfo(info.filename, date_time)
            fresh.create_system, fresh.external_attr = info.create_system, info.external_attr
            fresh.compress_type = zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED
            archive.writestr(fresh, data, compresslevel=9)


def restamp_deb(path, epoch):
    """The members of a .deb are laid out by the packer in their fixed order;
    their headers in the ar archive carry the time, owner and mode (the umask's)
    of the files they were made from."""
    with open(path, "rb") as deb:
        data = bytearray(deb.read())
    if data[:8] != b"!<arch>\n":
        sys.exit(f"{path}: not an ar archive")
    at = 8
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        # name (16), time (12), owner (6), group (6), mode (8), size (10), end (2)
        header[16:48] = b"%-12d%-6d%-6d%-8s" % (epoch, 0, 0, b"100644")
        data[at:at + 60] = header
        at += 60 + size + size % 2
    with open(path, "wb") as deb:
        deb.write(data)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("modes", "repack"):
        sys.exit(__doc__)
    action, path = sys.argv[1:]
    if action == "modes":
        set_modes(path)
        return
    epoch = int(os.environ["SOURCE_DATE_EPOCH"])
    if path.endswith(".tar.gz"):
        repack_tar_gz(path, epoch)
    elif path.endswith(".zip"):
        repack_zip(path, epoch)
    elif path.endswith(".deb"):
        restamp_deb(path, epoch)
    else:
        sys.exit(f"{path}: not a .tar.gz, .zip or .deb")


if __name__ == "__main__":
    main()

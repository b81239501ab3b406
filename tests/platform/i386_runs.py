#!/usr/bin/env python3
"""Exits with 0 where this machine can execute 32-bit x86 programs; elsewhere
says why not and exits with 1.

usage: i386_runs.py [--probe PROGRAM]

Some kernels refuse every 32-bit x86 executable ("Exec format error"); wine32
cannot start there, and neither can anything it would run. The probe finds out
by really running a 32-bit program: by default a minimal one written here, which
only exits with status 0. --probe runs PROGRAM instead, to try what follows.
"""

import os
import struct
import subprocess
import sys
import tempfile

REASON = "this machine cannot execute 32-bit x86 programs"


def minimal_i386_program():
    """An ELF executable for Intel 80386 whose only instructions are exit(0)."""
    base = 0x08048000
    header_size, segment_header_size = 52, 32
    code = bytes.fromhex("b801000000" "31db" "cd80")  # mov eax, 1 (exit); xor ebx, ebx; int 0x80
    size = header_size + segment_header_size + len(code)
    elf_header = struct.pack(
        "<4sBBBB8xHHIIIIIHHHHHH",
        b"\x7fELF", 1, 1, 1, 0,  # 32-bit, little-endian, version 1, System V
        2, 3, 1,  # executable, Intel 80386, version 1
        base + header_size + segment_header_size,  # entry: the code behind both headers
        header_size, 0, 0,  # segment headers right behind this one; no sections; no flags
        header_size, segment_header_size, 1, 0, 0, 0,
    )
    # One loadable segment, readable and executable, that maps the whole file.
    segment_header = struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
    return elf_header + segment_header + code


def runs(program):
    try:
        return subprocess.run([program], stdin=subprocess.DEVNULL, capture_output=True, timeout=60).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False  # OSError: "Exec format error" where the kernel refuses the format


def i386_runs(probe):
    if probe:
        return runs(probe)
    # Written beside the tests, not in /tmp: a file system mounted noexec would
    # look like a refusing kernel.
    with tempfile.TemporaryDirectory(dir=os.getcwd()) as folder:
        path = os.path.join(folder, "exit0_i386")
        with open(path, "wb") as file:
            file.write(minimal_i386_program())
        os.chmod(path, 0o755)
        return runs(path)


def main():
    args = sys.argv[1:]
    if args not in ([], ["--probe", *args[1:2]]) or len(args) == 1:
        sys.exit(__doc__)
    if not i386_runs(args[1] if args else None):
        print(REASON)
        sys.exit(1)


if __name__ == "__main__":
    main()

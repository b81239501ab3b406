#!/usr/bin/env python3
"""Checks that an object file of one variant of the vector lanes defines no code
under a name that another variant's object could define too.

usage: check_variant_symbols.py NM VARIANT OBJECT

The linker keeps one copy of a function that several objects define (inline
functions, template instances). If an object compiled for AVX-512 kept such a
copy of a standard library template, the SSE2 variant could end up calling it
on a processor without AVX-512. So every global code symbol of OBJECT must lie
in the variant's own namespace, primes::VARIANT.
"""

import subprocess
import sys

CODE_TYPES = set("TWi")  # global text, weak, indirect: what the linker may merge by name


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    nm, variant, obj = sys.argv[1:]
    listing = subprocess.run([nm, "-C", "--defined-only", obj], capture_output=True, text=True, check=True).stdout
    symbols = [line.split(maxsplit=2) for line in listing.splitlines() if line.strip()]
    code = [name for _, kind, name in (s for s in symbols if len(s) == 3) if kind in CODE_TYPES]
    own = f"primes::{variant}::"
    strays = [name for name in code if not name.startswith(own)]
    if not any(name.startswith(own) for name in code):
        sys.exit(f"{obj}: no code in {own} at all; is this the right object?")
    if strays:
        sys.exit(f"{obj}: code outside {own}, which another variant may define too:\n  " + "\n  ".join(strays))
    print(f"{obj}: all {len(code)} global code symbols lie in {own}")


if __name__ == "__main__":
    main()

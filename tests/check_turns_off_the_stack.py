#!/usr/bin/env python3
"""Checks that the turns of the vector lanes keep all they hold in registers.

usage: check_turns_off_the_stack.py OBJDUMP OBJECT...

The turns that decide most divisions are the innermost loops that take a
reciprocal estimate. A turn of more blocks than the registers hold keeps some
on the stack and reloads them every time round: the 32-bit build has eight
vector registers, and its turns are made short enough for them. This fails
on any such loop that reads or writes the stack, naming its function.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import loop_cycles  # noqa: E402  (the one reader of the loops of an object)

STACK = re.compile(r"\(%[er](sp|bp)\b|\[sp\b")


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    objdump, objects = sys.argv[1], sys.argv[2:]
    turns, failures = 0, []
    for obj in objects:
        listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", obj], capture_output=True, text=True,
                                 check=True).stdout
        for function, instructions in loop_cycles.functions_of(listing):
            for body in loop_cycles.innermost_loops(instructions):
                if not loop_cycles.is_a_turn(body):
                    continue
                turns += 1
                on_stack = [text for text in body if STACK.search(text)]
                if on_stack:
                    failures.append(f"{os.path.basename(obj)}: {function}: {len(on_stack)} of {len(body)} "
                                    f"instructions use the stack, first: {on_stack[0]}")
    if turns == 0:
        sys.exit("no loop with a reciprocal estimate was found: the objects were not read as expected")
    print(f"{turns} turns read, {len(failures)} using the stack")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

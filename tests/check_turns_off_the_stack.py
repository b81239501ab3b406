#!/usr/bin/env python3
"""Checks that the turns of the vector lanes keep all they hold in registers.

usage: check_turns_off_the_stack.py OBJDUMP OBJECT...

The turns that decide most divisions are the innermost loops that take a
reciprocal estimate. A turn of more values than the registers hold spills:
it stores a value to the stack and loads it back every time round, a store
and a load on the path from one turn to the next. This fails on any such loop
that writes the stack (a store, a push, a call), naming its function.

A turn may read the stack where it writes nothing there: such a load is of a
value set before the loop and never changed in it (a number's broadcast, a
constant), read as an operand like one from the constant pool. It costs a
load port, which the turns leave idle, and no register: the 32-bit build's
eight vector registers keep the blocks, and take the rest from memory.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import loop_cycles  # noqa: E402  (the one reader of the loops of an object)

STACK = re.compile(r"\(%[er](sp|bp)\b|\[sp\b")
# Where the stack is the destination: the last operand in AT&T syntax (x86),
# but for a compare, which only reads it; a store instruction on ARM; a push
# or a call writes it too.
X86_STACK_DESTINATION = re.compile(r"^(?!(v?p?cmp|v?u?comis|test|kortest|vptest)).*\(%[er](sp|bp)[^)]*\)$|^(push|call)")
ARM_STORE = re.compile(r"^st[a-z0-9]*\s.*\[sp\b")


def writes_the_stack(text):
    return bool(X86_STACK_DESTINATION.search(text) or ARM_STORE.search(text))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    objdump, objects = sys.argv[1], sys.argv[2:]
    turns, reads, failures = 0, 0, []
    for obj in objects:
        listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", obj], capture_output=True, text=True,
                                 check=True).stdout
        for function, instructions in loop_cycles.functions_of(listing):
            for body in loop_cycles.innermost_loops(instructions):
                if not loop_cycles.is_a_turn(body):
                    continue
                turns += 1
                stores = [text for text in body if writes_the_stack(text)]
                if stores:
                    failures.append(f"{os.path.basename(obj)}: {function}: {len(stores)} of {len(body)} "
                                    f"instructions write the stack, first: {stores[0]}")
                else:
                    reads += sum(1 for text in body if STACK.search(text))
    if turns == 0:
        sys.exit("no loop with a reciprocal estimate was found: the objects were not read as expected")
    print(f"{turns} turns read, {len(failures)} writing the stack; {reads} loads of values set before their loop")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

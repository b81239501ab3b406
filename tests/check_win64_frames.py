#!/usr/bin/env python3
"""Checks that the lanes of the 64-bit Windows build fit its calling convention.

usage: check_win64_frames.py OBJDUMP OBJECT...

Windows x64 keeps xmm6 to xmm15 across calls: a function that uses them saves
and restores them. Where that happens inside a loop, or in the turn itself
where the compiler keeps a turn as a function of its own (turn_with_a_divisor,
called once a turn, and its clones), every turn pays for it; once a search,
before its turns begin, it costs a few cycles a number. Every function of the
objects is read, whether its turns divide or estimate. And Windows aligns the stack to 16
bytes only: GCC does not realign it for 32- and 64-byte vectors, so an aligned
move of a ymm or zmm register to or from the stack may fault. This fails on
either, naming the function, and says which functions save what, once a call.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
import loop_cycles  # noqa: E402  (the one reader of the loops of an object)

SAVE = re.compile(r"^v?mov(aps|ups|apd|upd|dqa|dqu)\s+%xmm([6-9]|1[0-5]),\s*-?(0x[0-9a-f]+)?\(%r(sp|bp)\)")
ALIGNED_WIDE_ON_STACK = re.compile(r"^vmov(aps|apd|dqa|dqa32|dqa64)\s.*%[yz]mm.*\(%r(sp|bp)\)|"
                                   r"^vmov(aps|apd|dqa|dqa32|dqa64)\s.*\(%r(sp|bp)\).*%[yz]mm")


def callee_saves(instructions):
    """The indices of the stores of xmm6-xmm15 that keep the caller's value: a
    store to the stack of a register that nothing before it in the function
    wrote (AT&T syntax: the destination comes last)."""
    written, saves = set(), []
    for index, (_, text) in enumerate(instructions):
        if (save := SAVE.search(text)) and save.group(2) not in written:
            saves.append(index)
        if destination := re.search(r"%[xyz]mm([0-9]+)$", text):
            written.add(destination.group(1))
    return saves


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    objdump, objects = sys.argv[1], sys.argv[2:]
    holding_turns, failures, saving = 0, [], []
    for obj in objects:
        listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-C", obj], capture_output=True, text=True,
                                 check=True).stdout
        for function, instructions in loop_cycles.functions_of(listing):
            where = f"{os.path.basename(obj)}: {function}"
            for _, text in instructions:
                if ALIGNED_WIDE_ON_STACK.search(text):
                    failures.append(f"{where}: an aligned move of a wide vector on the stack: {text}")
            if any(loop_cycles.is_a_turn(body) for body in loop_cycles.innermost_loops(instructions)):
                holding_turns += 1
            saves, loops = callee_saves(instructions), loop_cycles.loop_spans(instructions)
            in_loops = [index for index in saves if any(s <= index <= e for s, e in loops)]
            if in_loops:
                failures.append(f"{where}: saves xmm6-xmm15 inside a loop: {instructions[in_loops[0]][1]}")
            elif saves and function.split(" [clone")[0] == "turn_with_a_divisor":
                failures.append(f"{where}: a turn that saves xmm6-xmm15 at each call")
            elif saves:
                saving.append(f"{where}: {len(saves)} of xmm6-xmm15 saved once a call")
    if holding_turns == 0:
        sys.exit("no function with a reciprocal estimate in a loop was found: the objects were not read as expected")
    print(f"{holding_turns} functions hold turns; {len(failures)} faults")
    for line in saving + failures:
        print(line)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

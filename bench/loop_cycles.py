#!/usr/bin/env python3
"""Cycles per division of the prime test's loops on a model of a processor core.

usage: loop_cycles.py [--objdump OBJDUMP] [--mca LLVM_MCA] --triple TRIPLE --cpu CPU OBJECT...

Where no processor of a family is at hand, LLVM's machine-code analyser
(llvm-mca) still says how a loop would run on a model of its pipeline: by
default LLVM 16's, llvm-mca-16 (Debian: llvm-16), whose models the performance
page's tables are simulated on. This disassembles the built objects, takes
every innermost loop (the instructions from the target of a backward branch to
that branch) and asks
llvm-mca for its cycles per iteration, over 1000 iterations. A loop's
divisions are its vector compares times their lanes (one compare a block), or
its integer divisions. Its rounding tells the tunings apart: the estimated
turns tuned for Intel's cores round in the multiply-add, the others by an
instruction of their own. The figures are a simulation: they leave out the branch
that ends the search and anything outside the loop.
"""

import argparse
import os
import re
import subprocess
import sys

# A compare ends every block: its lanes are the block's divisors.
ARM_LANES = {"4s": 4, "2d": 2}
X86_LANES = {("ps", "zmm"): 16, ("pd", "zmm"): 8, ("ps", "ymm"): 8, ("pd", "ymm"): 4, ("ps", "xmm"): 4,
             ("pd", "xmm"): 2}

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(\S.*?)\s*$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
TARGET = re.compile(r"\s([0-9a-f]+) <.+>$")  # the name may hold template arguments


def short_name(function):
    """A function's name without its namespaces, template arguments and parameters."""
    while (nested := re.sub(r"<[^<>]*>|\([^()]*\)", "", function)) != function:
        function = nested
    return function.split("::")[-1]


def functions_of(listing):
    """Each function of an objdump listing: its short name, and its (address, instruction) pairs."""
    functions = []
    for line in listing.splitlines():
        if match := FUNCTION.match(line):
            functions.append((short_name(match.group(1)), []))
        elif (match := LINE.match(line)) and functions:
            text = re.sub(r"\s*(//|#).*$", "", match.group(2))
            functions[-1][1].append((int(match.group(1), 16), text))
    return functions


def loop_spans(instructions):
    """The (first, last) indices of every loop, inner or outer: from the
    target of a backward branch to that branch. A branch to before the
    function's start is a tail call, not a loop."""
    backward = []
    for index, (address, text) in enumerate(instructions):
        target = TARGET.search(" " + text)
        if (target and instructions[0][0] <= int(target.group(1), 16) <= address
                and re.match(r"(b|j|cb|tb)", text)):
            start = next(i for i, (a, _) in enumerate(instructions) if a >= int(target.group(1), 16))
            backward.append((start, index))
    return backward


# The reciprocal estimates that the turns deciding most divisions take.
RECIPROCAL = re.compile(r"^(v?rcp(14)?(ps|pd|ss|sd)|frecpe)$")


def is_a_turn(body):
    """Whether a loop's body is a turn that takes a reciprocal estimate."""
    return any(RECIPROCAL.match(text.split()[0]) for text in body)


def innermost_loops(instructions):
    """The bodies of the loops that hold no other loop."""
    backward = loop_spans(instructions)
    for start, end in backward:
        body = [text for _, text in instructions[start:end + 1]]
        if any(text.split()[0] in ("ret", "retq") for text in body):
            continue  # a jump back to a shared return, not a loop
        if not any(start <= s and e <= end and (s, e) != (start, end) for s, e in backward):
            yield body


def divisions(body, arm):
    count = 0
    for text in body:
        mnemonic = text.split()[0]
        if arm:
            if mnemonic in ("sdiv", "udiv"):
                count += 1
            elif mnemonic.startswith("fcm") or mnemonic == "cmeq":
                lanes = re.search(r"\.(4s|2d)", text)
                count += ARM_LANES[lanes.group(1)] if lanes else 0
        else:
            if mnemonic.startswith("idiv") or mnemonic.startswith("div") and mnemonic[3:4] in ("l", "q", ""):
                count += 1
            elif kind := re.match(r"v?cmp\w*(ps|pd)$|vpcmp(eq)?(d)$", mnemonic):
                register = re.search(r"%(zmm|ymm|xmm)", text)
                element = "pd" if kind.group(1) == "pd" else "ps"  # a 32-bit integer compare as a float one
                count += X86_LANES[(element, register.group(1))] if register else 0
    return count


def kind_of(body, arm):
    """The loop's blocks by kind: divided, refined (reciprocal and Newton steps), estimated (reciprocal alone);
    float, float checked by an integer product, or double."""
    names = [text.split()[0] for text in body]
    if any(n in ("sdiv", "udiv") or n.startswith("idiv") for n in names):
        return "plain loop"
    double = any(".2d" in text or re.match(r"v?(div|cmp\w*|rcp14)pd$", text.split()[0]) for text in body)
    checked = any(n in ("vpmulld", "pmulld") or n == "mul" and ".4s" in text for n, text in zip(names, body))
    tier = "double" if double else "checked float" if checked else "float"
    divided = sum(1 for n in names if re.match(r"(fdiv|v?div(ps|pd)$)", n))
    reciprocals = sum(1 for n in names if re.match(r"(frecpe|v?rcp(14)?(ps|pd)$)", n))
    if not arm:
        return f"{tier}: {divided} divided + {reciprocals} by reciprocal"
    refined = sum(1 for n in names if n == "frecps") // 2  # two Newton steps a block
    return f"{tier}: {divided} divided + {refined} refined + {reciprocals - refined} estimated"


def rounding_of(body):
    """How the loop rounds its quotients to whole numbers: by an instruction of its own (a rounding or a
    conversion to integers), or in a fused multiply-add that adds 1.5 * 2^23 (the turns tuned for Intel's
    cores); "-" where it does neither (SSE2 adds 2^23 on its own)."""
    names = [text.split()[0] for text in body]
    if any(re.match(r"(v?(rndscale|round)p[sd]|v?cvtp[sd]2dq|frint\w*|fcvt[nmpz][su])$", n) for n in names):
        return "instruction"
    if any(re.match(r"(vfn?m(add|sub)\w*|fml[as]|fn?m(add|sub))$", n) for n in names):
        return "multiply-add"
    return "-"


def cycles(body, triple, cpu, mca):
    source = "loop:\n" + "\n".join(TARGET.sub(" loop", " " + text).strip() for text in body) + "\n"
    result = subprocess.run([mca, f"-mtriple={triple}", f"-mcpu={cpu}", "-iterations=1000"],
                            input=source, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"llvm-mca failed on:\n{source}\n{result.stderr}")
    total = int(re.search(r"Total Cycles:\s+(\d+)", result.stdout).group(1))
    return total / 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--mca", default="llvm-mca-16")
    parser.add_argument("--triple", required=True)
    parser.add_argument("--cpu", required=True)
    parser.add_argument("objects", nargs="+")
    args = parser.parse_args()
    arm = args.triple.startswith("aarch64")
    print(f"{'object':<14} {'function':<27} {'loop':<52} {'rounding':<12} {'divisions':>9} {'cycles':>8} "
          f"{'cycles/division':>15}")
    for obj in args.objects:
        listing = subprocess.run([args.objdump, "-d", "--no-show-raw-insn", "-C", obj], capture_output=True,
                                 text=True, check=True).stdout
        name = os.path.basename(obj).split(".")[0]
        for function, instructions in functions_of(listing):
            for body in innermost_loops(instructions):
                count = divisions(body, arm)
                if count == 0:
                    continue
                per_iteration = cycles(body, args.triple, args.cpu, args.mca)
                print(f"{name[:14]:<14} {function[:27]:<27} {kind_of(body, arm):<52} {rounding_of(body):<12} {count:>9} "
                      f"{per_iteration:>8.2f} {per_iteration / count:>15.3f}")


if __name__ == "__main__":
    main()

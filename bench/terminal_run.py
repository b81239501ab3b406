#!/usr/bin/env python3
"""Times whole runs of the program at a terminal against runs into a file.

usage: terminal_run.py [--bounds N,...] [--runs K] PROGRAM

For each bound, the program runs K times on a pseudo-terminal whose reader
drains it as fast as it can, and K times with its output going to a file,
alternating, so that a change in the machine's load falls on both alike. Each
run gets the bound and Enter, and Enter again once the sum is out. The best
wall time of each kind counts, and the report gives their ratio.
"""

import argparse
import os
import pty
import select
import subprocess
import tempfile
import time

SUM_LINE_END = b" \r\n"  # the sum line as a terminal shows it ends so


def on_terminal(program, bound):
    terminal, console = pty.openpty()
    start = time.perf_counter()
    process = subprocess.Popen([program], stdin=console, stdout=console, stderr=console, close_fds=True)
    os.close(console)
    os.write(terminal, b"%d\r" % bound)
    shown = bytearray()
    while True:
        select.select([terminal], [], [])
        try:
            chunk = os.read(terminal, 1 << 16)
        except OSError:  # the program has ended and closed the terminal
            break
        shown += chunk
        if shown.endswith(SUM_LINE_END):
            os.write(terminal, b"\r")  # Enter at the pause
            break
    process.wait()
    seconds = time.perf_counter() - start
    os.close(terminal)
    return seconds


def into_file(program, bound):
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        subprocess.run([program], input=b"%d\n\n" % bound, stdout=out, check=True)
        return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bounds", default="200000,1000000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("program")
    args = parser.parse_args()

    print(f"best of {args.runs} runs each, alternating: {args.program}")
    for bound in (int(b) for b in args.bounds.split(",")):
        terminal, file = [], []
        for _ in range(args.runs):
            terminal.append(on_terminal(args.program, bound))
            file.append(into_file(args.program, bound))
        ratio = min(terminal) / min(file)
        print(f"bound {bound:>8}: terminal {min(terminal):7.3f} s, file {min(file):7.3f} s, ratio {ratio:5.2f}x")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times whole runs of the program at a terminal against runs into a file.

usage: terminal_run.py [--bounds N,...] [--runs K] PROGRAM

For each bound, the program runs K times on a pseudo-terminal whose reader
drains it as fast as it can, and K times with its output going to a file,
alternating, so that a change in the machine's load falls on both alike. Each
run gets the bound and Enter, and Enter again once the sum is out. The best
wall time of each kind counts, and the report gives their ratio. Both run in
the UTF-8 locale C.UTF-8, where the terminal is given the texts converted.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from terminal_session import TerminalSession  # noqa: E402

SUM_LABEL = b"\r\n \xec\x86\x8c\xec\x88\x98\xec\x9d\x98 \xed\x95\xa9 : "  # "\r\n 소수의 합 : " in UTF-8
LINE_END = b" \r\n"  # after the sum, as a terminal shows it
PATIENCE = 600  # seconds before a run counts as stalled
UTF8 = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")


def stalled(process):
    """A timer that kills the process once it has run PATIENCE seconds. Waits
    with a timeout would poll, and add their polling to the times measured."""
    timer = threading.Timer(PATIENCE, process.kill)
    timer.start()
    return timer


def on_terminal(program, bound):
    start = time.perf_counter()
    session = TerminalSession([program], UTF8)
    timer = stalled(session.process)
    try:
        session.type(b"%d\r" % bound)
        # The listing's last space and the sum text's line end make " \r\n"
        # too: the sum line's end is looked for after its label only.
        label = session.show_for(PATIENCE, until=SUM_LABEL).find(SUM_LABEL)
        if label >= 0 and session.show_for(PATIENCE, until=LINE_END, after=label + len(SUM_LABEL)).endswith(LINE_END):
            session.type(b"\r")  # Enter at the pause
        if session.process.wait() != 0:
            sys.exit(f"{program} failed or stalled at a terminal at bound {bound}")
        return time.perf_counter() - start
    finally:
        timer.cancel()
        session.close()


def into_file(program, bound):
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=out, env=UTF8)
        timer = stalled(process)
        process.communicate(b"%d\n\n" % bound)
        seconds = time.perf_counter() - start
        timer.cancel()
        if process.returncode != 0:
            sys.exit(f"{program} failed or stalled into a file at bound {bound}")
        return seconds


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

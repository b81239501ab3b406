#!/usr/bin/env python3
"""Times whole runs of programs on one bound and compares them with the first.

usage: whole_run.py [--bound N] [--runs K] BASELINE PROGRAM...

Each program gets "N\\n" on standard input and its output goes to a file. The
best wall time of K runs counts; peak memory, as GNU time (Debian: time) reports
it, is the largest of the runs. Each output is compared with the baseline's
byte for byte, and a difference is reported.
"""

import argparse
import subprocess
import sys
import tempfile
import time


def measure(program, bound, runs):
    best, peak_kib, output = float("inf"), 0, None
    for _ in range(runs):
        with tempfile.TemporaryFile() as out:
            start = time.perf_counter()
            # GNU time, not this process, starts the program: a child of Python
            # would report Python's own memory as its peak.
            done = subprocess.run(
                ["/usr/bin/time", "-f", "%M", program], input=b"%d\n" % bound, stdout=out, stderr=subprocess.PIPE
            )
            best = min(best, time.perf_counter() - start)
            if done.returncode != 0:
                sys.exit(f"{program} ended with status {done.returncode}")
            peak_kib = max(peak_kib, int(done.stderr.split()[-1]))
            out.seek(0)
            output = out.read()
    return best, peak_kib, output


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bound", type=int, default=200000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()

    results = [measure(program, args.bound, args.runs) for program in args.programs]
    baseline_time, _, baseline_output = results[0]
    print(f"bound {args.bound}, best of {args.runs} runs")
    for program, (seconds, peak_kib, output) in zip(args.programs, results):
        same = "same output" if output == baseline_output else "OUTPUT DIFFERS"
        print(f"{seconds:8.3f} s  {baseline_time / seconds:6.2f}x  {peak_kib:6d} KiB peak  {same}  {program}")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times whole runs of the Windows programs under wine against the Linux program.

usage: windows_run.py [--bounds N,...] [--rounds K] LINUX_PROGRAM WINDOWS_PROGRAM...

Each round runs every program once on each bound into a file and once on a
pseudo-terminal whose reader drains it, in turn, so that a change in the
machine's load falls on all alike; the report gives the median of the rounds
and its ratio to the Linux program's. A Windows program runs under wine's
loader for its kind (wine for PE32, wine64 for PE32+), in the wine prefix of
WINEPREFIX, with a wine server kept up for all the runs, so that none pays for
starting it. Its output into a file must be the Linux program's with CR LF
line ends.

Each round also runs every program at bound 1, which lists nothing: its
start and exit, wine's and the program's own, into a file and at the
terminal. The report gives, for each bound, the median of the rounds with
their range, and its ratio to the Linux program's, both whole and with each
program's median start-up taken off; so that two machines' figures can be
compared, it names the processor (vendor, family, model), wine's version and
the CPUs the runs were allowed. Wine's services (services.exe, winedevice.exe
and the others), which wine starts with the first program and which keep
polling its devices, some 1% of a core, are started first on the CPUs the
runs are not allowed, where there are any, so that they take no time from
the programs measured; pin this script (taskset) to choose those.

The listing's rate is the divisions of the numbers up to the largest bound,
one fewer than each number's smallest divisor, over the time of that run less
the median time of a run at bound 1 into a file.
"""

import argparse
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from terminal_session import TerminalSession  # noqa: E402

PATIENCE = 600  # seconds before a run counts as stalled
UTF8 = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", WINEDEBUG="-all")


def command_for(program):
    """The command that starts a program: a Windows one under wine's loader for its kind."""
    with open(program, "rb") as file:
        head = file.read(4096)
    if head[:2] != b"MZ":
        return [program]
    pe = int.from_bytes(head[0x3C:0x40], "little")
    magic = int.from_bytes(head[pe + 24:pe + 26], "little")
    return ["/usr/lib/wine/wine64" if magic == 0x20B else "/usr/lib/wine/wine", program]


def into_file(command, bound):
    with tempfile.TemporaryFile() as out:
        start = time.perf_counter()
        done = subprocess.run(command, input=b"%d\n\n" % bound, stdout=out, stderr=subprocess.DEVNULL,
                              env=UTF8, timeout=PATIENCE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"{command} ended with status {done.returncode} at bound {bound}")
        out.seek(0)
        return seconds, out.read()


def on_terminal(command, bound):
    start = time.perf_counter()
    session = TerminalSession(command, UTF8)
    try:
        # wine's console takes the terminal first (and turns its echo off):
        # what is typed before that may be lost.
        while len(command) > 1 and termios.tcgetattr(session.terminal)[3] & termios.ECHO:
            if time.perf_counter() - start > PATIENCE:
                sys.exit("wine's console never took the terminal")
            time.sleep(0.01)
        session.type(b"%d\r\r" % bound)  # the number, and Enter for the pause, typed ahead
        while session.process.poll() is None:
            session.show_for(0.05)
        seconds = time.perf_counter() - start
        if session.process.returncode != 0:
            sys.exit(f"{command} ended with status {session.process.returncode} at a terminal, bound {bound}")
        return seconds
    finally:
        session.close()


def off_the_measured_cpus(others):
    """In a child before it starts: its processors those of the machine the runs are not allowed, if any
    that the system lets it have."""
    try:
        if others:
            os.sched_setaffinity(0, others)
    except OSError:
        pass  # none of them its to have: on the runs' own, then


def processor():
    """Vendor, family and model of the first processor, as /proc/cpuinfo names them."""
    fields = {}
    try:
        with open("/proc/cpuinfo", encoding="utf-8", errors="replace") as cpuinfo:
            for line in cpuinfo:
                if not line.strip():
                    break
                key, _, value = line.partition(":")
                fields[key.strip()] = value.strip()
    except OSError:
        pass
    if "vendor_id" not in fields:
        return platform.processor() or platform.machine()
    return (f"{fields['vendor_id']} family {fields.get('cpu family', '?')} model {fields.get('model', '?')} "
            f"({fields.get('model name', '?')})")


def cpu_list(cpus):
    """CPUs as taskset writes them: 0-7,9."""
    spans, cpus = [], sorted(cpus)
    for cpu in cpus:
        if spans and cpu == spans[-1][1] + 1:
            spans[-1][1] = cpu
        else:
            spans.append([cpu, cpu])
    return ",".join(str(a) if a == b else f"{a}-{b}" for a, b in spans)


def divisions_up_to(bound):
    """The divisions of trial division for 2..bound: each number's smallest divisor less one."""
    smallest = list(range(bound + 1))
    for d in range(2, int(bound ** 0.5) + 1):
        if smallest[d] == d:
            for multiple in range(d * d, bound + 1, d):
                if smallest[multiple] == multiple:
                    smallest[multiple] = d
    return sum(smallest[2:]) - (bound - 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bounds", default="2000000")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    bounds = [int(bound) for bound in args.bounds.split(",")]
    commands = [command_for(program) for program in args.programs]

    if "WINEPREFIX" not in os.environ:
        sys.exit("set WINEPREFIX to a wine prefix, e.g. build/win64/wineprefix of the tests")
    loaders = [command[0] for command in commands if len(command) > 1]
    if not loaders:
        sys.exit("no Windows program to run under wine")
    allowed = os.sched_getaffinity(0)
    try:
        machine = os.sched_getaffinity(1)  # init's: the processors this system shares out
    except OSError:
        machine = set(range(os.cpu_count() or 1))
    others = machine - allowed
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], stderr=subprocess.DEVNULL)  # one left running, if any
    subprocess.run(["/usr/lib/wine/wineserver", "-p"], check=True)
    try:
        # Wine's services, off the measured CPUs; their output detached: they
        # outlive wineboot, and would hold a pipe open.
        subprocess.run([loaders[0], "wineboot"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=UTF8, timeout=PATIENCE,
                       preexec_fn=lambda: off_the_measured_cpus(others))
        for command in commands:  # wine's first start in a prefix does more: left out
            into_file(command, 1)
        times = {}
        for round_ in range(args.rounds):
            for bound in [1] + bounds:
                for at, command in enumerate(commands):
                    seconds, output = into_file(command, bound)
                    if at == 0:
                        expected = output.replace(b"\n", b"\r\n")
                    elif output != expected:
                        sys.exit(f"{args.programs[at]}: its output at bound {bound} is not the Linux program's with CR LF")
                    times.setdefault(("file", bound, at), []).append(seconds)
                    times.setdefault(("terminal", bound, at), []).append(on_terminal(command, bound))
    finally:
        subprocess.run(["/usr/lib/wine/wineserver", "-k"])

    wine = subprocess.run([loaders[0], "--version"], capture_output=True, text=True, env=UTF8).stdout.strip()
    print(f"processor: {processor()}; {wine}; runs on CPUs {cpu_list(allowed)}, "
          f"wine's services on {cpu_list(others) if others else 'the same'}")
    print(f"{args.rounds} rounds; seconds: median (min-max); against {args.programs[0]}: "
          "the whole run, and less each program's start-up (its median at bound 1)")
    for kind in ("file", "terminal"):
        for bound in [1] + bounds:
            linux, linux_start = (statistics.median(times[(kind, b, 0)]) for b in (bound, 1))
            for at, program in enumerate(args.programs):
                runs = times[(kind, bound, at)]
                median, start = statistics.median(runs), statistics.median(times[(kind, 1, at)])
                ratios = f"{median / linux:5.2f}x"
                if bound != 1:
                    ratios += f" {(median - start) / (linux - linux_start):5.2f}x"
                print(f"{kind:8} {bound:>10}  {median:8.3f} s ({min(runs):.3f}-{max(runs):.3f})  {ratios}  {program}")
    largest = max(bounds)
    divisions = divisions_up_to(largest)
    print(f"listing rate up to {largest} ({divisions} divisions), divisions per ns, and against the Linux program")
    rates = []
    for at, program in enumerate(args.programs):
        start = statistics.median(times[("file", 1, at)])
        listing = statistics.median(times[("file", largest, at)]) - start
        rates.append(divisions / listing / 1e9)
        print(f"  {rates[-1]:6.2f}  {rates[-1] / rates[0]:5.2f}  start {start:6.3f} s  {program}")


if __name__ == "__main__":
    main()

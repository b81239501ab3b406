#!/usr/bin/env python3
"""Starts the program with given input bytes and checks the exact bytes it writes.

usage: blackbox.py [--crlf] [--emulated] [--slow-tests=TIMING] [unittest options] -- COMMAND [ARG...]

COMMAND starts the program, e.g. `build/dev/primes` or `wine build/win32/primes.exe`.
--crlf: the platform ends text lines with CR LF, both in what the program writes
and in what a person types.
--emulated: the processor is emulated, its lanes some eighty to three hundred
times slower at division:
runs get five times the patience, the totals leave out their largest bound, and
the terminal its count of writes, which holds at a real processor's pace.
--slow-tests=SLOW_DIVISION_US=N,SLOW_FROM=M: the time that the stand-in prime
test of the Pacing group takes for a division, and the first number it slows
(slow_prime_test.cpp).

A test that cannot run here (a tool missing) is skipped with its reason, and the
suite then ends with status 77, which CTest shows as a skip.
"""

import bisect
import errno
import itertools
import os
import pty
import random
import re
import resource
import select
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from terminal_session import TerminalSession

LISTING_TEXT = b"\xbc\xd2\xbc\xf6 : %d "  # "소수 : %d "
SUM_TEXT = b"\n \xbc\xd2\xbc\xf6\xc0\xc7 \xc7\xd5 : %d \n"  # "\n 소수의 합 : %d \n"

INT_MIN, INT_MAX = -(2**31), 2**31 - 1
PATIENCE = 120  # seconds before a run that should have ended counts as hung
TERMINAL_BUFFER = 4096  # bytes that Linux's pseudo-terminal holds for its reader
SKIPPED = 77  # the suite's status when some test could not run here

program = []  # set from the command line
line_end = b"\n"
slow_tests = {}  # the stand-in prime test's timing, set from the command line


def primes_up_to(n):
    """Sieve of Eratosthenes: an oracle that shares nothing with trial division."""
    if n < 2:
        return []
    is_prime = bytearray([1]) * (n + 1)
    is_prime[0] = is_prime[1] = 0
    for p in range(2, int(n**0.5) + 1):
        if is_prime[p]:
            is_prime[p * p :: p] = bytearray(len(range(p * p, n + 1, p)))
    return [i for i, flag in enumerate(is_prime) if flag]


def listing(primes):
    return b"".join(LISTING_TEXT % p for p in primes)


def expected_output(bound):
    primes = primes_up_to(bound)
    return listing(primes) + (SUM_TEXT % sum(primes)).replace(b"\n", line_end)


def bound_typed_in(data):
    """The bound that "%d" takes from data, saturated to 32 bits; 0 without digits."""
    i = 0
    while i < len(data) and data[i] in b" \t\n\v\f\r":
        i += 1
    sign = 1
    if i < len(data) and data[i] in b"+-":
        sign = -1 if data[i] == ord("-") else 1
        i += 1
    start = i
    while i < len(data) and data[i] in b"0123456789":
        i += 1
    value = sign * int(data[start:i]) if i > start else 0
    return min(max(value, INT_MIN), INT_MAX)


def run(data, environment=None):
    """Runs the program on data with standard input then closed."""
    done = subprocess.run(program, input=data, capture_output=True, timeout=PATIENCE, env=environment)
    return done.returncode, done.stdout, done.stderr


def with_locale(**settings):
    """This environment with the given locale settings in place of its own."""
    own = {name: value for name, value in os.environ.items()
           if name not in ("LANG", "LANGUAGE") and not name.startswith("LC_")}
    return dict(own, **settings)


made_locales = None  # the folder of the locales made for the suite, once made


def made_locale(territory, charset):
    """Settings for a locale that localedef makes on first use, into a folder
    under the current one (the build folder, where CTest runs the suite)."""

    def settings():
        global made_locales
        if not shutil.which("localedef"):
            raise unittest.SkipTest("localedef (Debian: libc-bin) is not installed")
        if made_locales is None:
            made_locales = tempfile.TemporaryDirectory(prefix="locales-", dir=os.getcwd())
        name = f"{territory}.{charset}"
        if not os.path.isdir(os.path.join(made_locales.name, name)):
            made = subprocess.run(["localedef", "-i", territory, "-f", charset, os.path.join(made_locales.name, name)],
                                  capture_output=True, text=True)
            if made.returncode != 0:
                raise unittest.SkipTest(f"localedef cannot make {name} (Debian: locales): {made.stderr.strip()}")
        return {"LOCPATH": made_locales.name, "LC_ALL": name}

    return settings


UTF8 = {"LANG": "C.UTF-8"}

# Locales a terminal may be set to, and the character set that the texts show in there.
LOCALES = [
    # locale                      its settings                                shown in
    ("UTF-8",                     lambda: UTF8,                               "utf-8"),
    ("C, which names no set",     lambda: {"LC_ALL": "C"},                    "utf-8"),
    ("not installed",             lambda: {"LANG": "qq_QQ.EUC-KR"},           "utf-8"),
    ("Latin-1, without Hangul",   made_locale("de_DE", "ISO-8859-1"),        "utf-8"),
    ("Korean, EUC-KR",            made_locale("ko_KR", "EUC-KR"),            "cp949"),  # the bytes themselves
]


def read_line(pipe, seconds):
    """What the pipe gives up to its first line feed, within the given time."""
    line, deadline = b"", time.monotonic() + seconds
    while not line.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([pipe], [], [], left)[0]:
            break
        byte = os.read(pipe.fileno(), 1)
        if not byte:
            break
        line += byte
    return line


def still_running_after(process, seconds):
    try:
        process.wait(timeout=seconds)
        return False
    except subprocess.TimeoutExpired:
        return True


def wait_until(condition, process):
    """Waits until the condition holds or the process has ended; a poll that
    no slowness of the machine can fail, within the patience."""
    deadline = time.monotonic() + PATIENCE
    while not condition() and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)


def is_full(descriptor):
    """Whether a pipe or a terminal has no room left for a write."""
    return not select.select([], [descriptor], [], 0)[1]


def is_waiting(process):
    """Whether the process's first thread sleeps, as in a wait for input (it
    never does before: it reads no file that a disk holds back)."""
    try:
        with open(f"/proc/{process.pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "S"
    except OSError:
        return False


class Session:
    """The program on open pipes, as a person at a console would drive it."""

    def __init__(self):
        self.process = subprocess.Popen(
            program, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
        )
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.process.stdout, selectors.EVENT_READ)
        self.received = b""

    def type(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def read_at_least(self, size):
        deadline = time.monotonic() + PATIENCE
        while len(self.received) < size and time.monotonic() < deadline:
            if self.selector.select(timeout=deadline - time.monotonic()):
                chunk = os.read(self.process.stdout.fileno(), 1 << 16)
                if not chunk:
                    break
                self.received += chunk
        return self.received

    def finish(self):
        """Waits for the end; returns exit status, all output, all errors."""
        status = self.process.wait(timeout=PATIENCE)
        rest, errors = self.process.communicate()
        return status, self.received + rest, errors

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()
        self.selector.close()


def as_shown_on_terminal(data, charset="utf-8"):
    """What a terminal receives for the program's output in the given character set."""
    return data.decode("cp949").encode(charset).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


class Behaviour(unittest.TestCase):
    def assert_run(self, data, bound):
        status, out, err = run(data)
        self.assertEqual(out, expected_output(bound))
        self.assertEqual(err, b"")
        self.assertEqual(status, 0)

    def test_inputs(self):
        cases = [
            # what is typed                      bound it stands for
            (b"10\n",                            10),
            (b"13ab",                            13),  # inclusive; letters end the number
            (b"2\n",                             2),
            (b"3\n",                             3),
            (b"1\n",                             1),
            (b"0\n",                             0),
            (b"-7\n",                            -7),
            (b"+10\n",                           10),
            (b" \t\n\n\v\f  10\n",               10),  # white space and line ends skipped
            (b"007\n",                           7),
            (b"10.9\n",                          10),
            (b"30",                              30),  # end of input right behind the digits
            (b"97 5\n",                          97),  # only the first number counts
            (b"",                                0),   # empty input
            (b"\n\n",                            0),
            (b"abc\n",                           0),
            (b"x12\n",                           0),
            (b"-\n",                             0),   # a sign alone is no number
            (b"+-3\n",                           0),
            (b"\xbc\xd2\xbc\xf6 12\n",           0),   # Korean text before the number
            (b"-2147483648\n",                   INT_MIN),
            (b"-2147483649\n",                   INT_MIN),  # saturates, does not wrap to 2^31 - 1
            (b"-99999999999999999999999999\n",   INT_MIN),
        ]
        for data, bound in cases:
            with self.subTest(typed=data):
                self.assertEqual(bound_typed_in(data), bound, "the test's own reading of the input")
                self.assert_run(data, bound)

    def test_random_bounds_among_junk(self):
        rng = random.Random(20261213)
        junk = bytes(b for b in range(1, 256) if b not in b"0123456789\r\x1a")
        for _ in range(40):
            typed = rng.choice([b"", b"+", b"-"]) + b"0" * rng.randrange(3) + b"%d" % rng.randrange(3000)
            data = (
                bytes(rng.choice(b" \t\n\v\f") for _ in range(rng.randrange(4)))
                + (bytes([rng.choice(junk)]) if rng.random() < 0.15 else b"")
                + typed
                + bytes(rng.choice(junk) for _ in range(rng.randrange(4)))
            )
            with self.subTest(typed=data):
                self.assert_run(data, bound_typed_in(data))

    def test_files_and_pipes_take_the_bytes_whatever_the_locale(self):
        for name, settings, _ in LOCALES:
            with self.subTest(locale=name):
                status, out, err = run(b"100\n", with_locale(**settings()))
                self.assertEqual((status, out, err), (0, expected_output(100), b""))

    def test_number_past_32_bits_saturates_and_scans(self):
        # Wrapping would make 4294967297 a 1 and list nothing; saturated, the
        # scan heads for 2^31 - 1, so its first block of output is compared and
        # the run is stopped.
        session = Session()
        try:
            session.type(b"4294967297\n")
            expected = listing(primes_up_to(200000))
            out = session.read_at_least(4096)
            self.assertGreaterEqual(len(out), 4096)
            self.assertEqual(out, expected[: len(out)])
        finally:
            session.close()

    def test_waits_for_enter_after_the_sum(self):
        session = Session()
        try:
            session.type(b"10" + line_end)
            expected = expected_output(10)
            self.assertEqual(session.read_at_least(len(expected)), expected, "listing and sum come before the pause")
            self.assertTrue(still_running_after(session.process, 1.0), "the pause waits for one more line end")
            session.type(line_end)
            status, out, err = session.finish()
            self.assertEqual((status, out, err), (0, expected, b""))
        finally:
            session.close()

    def test_a_pipe_that_would_block_is_waited_on(self):
        # O_NONBLOCK on the pipe's open file description, as a process manager
        # may leave it: the reader reads nothing until the program has filled
        # the pipe, 64 KiB of the listing's 353 KB.
        expected = expected_output(300000)
        reader, writer = os.pipe()
        os.set_blocking(writer, False)
        process = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=writer, stderr=subprocess.PIPE)
        self.addCleanup(process.kill)
        process.stdin.write(b"300000\n\n")
        process.stdin.close()
        wait_until(lambda: is_full(writer), process)
        os.close(writer)
        with open(reader, "rb") as pipe:
            out = pipe.read()
        status = process.wait(timeout=PATIENCE)
        self.assertEqual((status, len(out), out, process.stderr.read()), (0, len(expected), expected, b""))

    def test_input_that_comes_late_to_a_pipe_that_would_block(self):
        cases = [
            # in the pipe at the start  written once the program waits
            (b"",                       b"13\n\n"),
            (b"13",                     b"\n\n"),  # the number's end and the pause
        ]
        for at_first, later in cases:
            with self.subTest(at_first=at_first):
                reader, writer = os.pipe()
                os.set_blocking(reader, False)
                os.write(writer, at_first)
                process = subprocess.Popen(program, stdin=reader, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(process.kill)
                os.close(reader)
                wait_until(lambda: is_waiting(process), process)
                try:
                    os.write(writer, later)
                except BrokenPipeError:
                    pass  # the program has already ended: its status says how
                os.close(writer)
                out, err = process.communicate(timeout=PATIENCE)
                self.assertEqual((process.returncode, out, err), (0, expected_output(13), b""))

    def test_ends_without_waiting_when_two_characters_wait(self):
        session = Session()
        try:
            session.type(b"13ab")
            status, out, err = session.finish()
            self.assertEqual((status, out, err), (0, expected_output(13), b""))
        finally:
            session.close()


class Failures(unittest.TestCase):
    """A run whose output is lost, or whose input cannot be read, says so in one
    line on standard error and ends with status 1."""

    def assert_failed(self, status, err, message, error):
        """One line: the program's name, what failed, and the system's reason for
        the error number given; any reason where error is None."""
        reason = re.escape(os.strerror(error).encode()) if error is not None else rb"[^\r\n]+"
        self.assertRegex(err, b"^primes: %s: %s%s$" % (message, reason, line_end))
        self.assertEqual(status, 1)

    def test_output_that_cannot_be_written_and_input_that_cannot_be_read(self):
        def close_standard_output():
            os.close(1)

        full_disk = os.open("/dev/full", os.O_WRONLY)
        directory = os.open("/", os.O_RDONLY)
        self.addCleanup(os.close, full_disk)
        self.addCleanup(os.close, directory)
        # A bound of 100000 fills the 8 KiB block during the scan; at 10 the
        # output first leaves the program at the last flush, before the pause.
        closed = dict(stdout=None, preexec_fn=close_standard_output)
        cases = [
            # what goes wrong                          how the program starts  typed         what it says                why
            ("a full disk, during the scan",           dict(stdout=full_disk), b"100000\n\n", b"cannot write the output", errno.ENOSPC),
            ("a full disk, at the last flush",         dict(stdout=full_disk), b"10\n\n",     b"cannot write the output", errno.ENOSPC),
            ("standard output closed, during the scan", closed,                b"100000\n\n", b"cannot write the output", errno.EBADF),
            ("standard output closed, at the last flush", closed,              b"10\n\n",     b"cannot write the output", errno.EBADF),
        ]
        if line_end == b"\n":  # a Windows program is never given a directory to read
            cases += [
            ("input from a directory",                 dict(stdin=directory),  None,         b"cannot read the input",   errno.EISDIR),
            ]
        for name, how, typed, message, error in cases:
            with self.subTest(name):
                started = dict(dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE), **how)
                process = subprocess.Popen(program, stderr=subprocess.PIPE, **started)
                out, err = process.communicate(typed, timeout=PATIENCE)
                self.assert_failed(process.returncode, err, message, error)
                if out is not None:
                    self.assertEqual(out, b"", "nothing listed")

    def test_a_file_size_limit_is_a_failed_write(self):
        # ulimit -f 16: the write past 16 KiB fails with EFBIG, rather than the
        # program ending by SIGXFSZ, whose default restore_signals gives back.
        limit = 16 * 1024
        with tempfile.TemporaryFile() as output:
            process = subprocess.Popen(
                program, stdin=subprocess.PIPE, stdout=output, stderr=subprocess.PIPE,
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
            _, err = process.communicate(b"100000\n\n", timeout=PATIENCE)
            output.seek(0)
            out = output.read()
        self.assert_failed(process.returncode, err, b"cannot write the output", errno.EFBIG)
        self.assertEqual(out, expected_output(100000)[:limit], "the output up to the limit")

    def test_after_a_lost_write_the_line_comes_first_then_the_pause(self):
        # So that the line can be read in a console window that closes with
        # the program.
        with open("/dev/full", "wb") as full_disk:
            process = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=full_disk, stderr=subprocess.PIPE)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.stdin.close)
        self.addCleanup(process.kill)
        process.stdin.write(b"10" + line_end)
        process.stdin.flush()
        line = read_line(process.stderr, PATIENCE)
        self.assertTrue(line.endswith(line_end), f"no line on standard error before the pause: {line!r}")
        self.assertTrue(still_running_after(process, 1.0), "the pause waits for Enter after the line")
        process.stdin.write(line_end)
        process.stdin.close()
        status = process.wait(timeout=PATIENCE)
        self.assert_failed(status, line + process.stderr.read(), b"cannot write the output", errno.ENOSPC)

    def test_scan_ends_when_the_reader_has_gone(self):
        # The scan up to 2^31 - 1 takes months; once the reader is gone, nobody
        # can see it. Python ignores SIGPIPE; the program inherits that unless
        # the signals are restored. Windows has no SIGPIPE; there wine's C
        # library gives the reason EINVAL, "Invalid argument", not EPIPE.
        on_linux = line_end == b"\n"
        cases = [
            # SIGPIPE     ends by SIGPIPE, as Unix tools do      else says why
            ("default",   on_linux,                              None),
            ("ignored",   False,                                 errno.EPIPE if on_linux else None),
        ]
        for sigpipe, killed, reason in cases:
            with self.subTest(sigpipe=sigpipe):
                process = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.PIPE, restore_signals=sigpipe == "default")
                self.addCleanup(process.stderr.close)
                self.addCleanup(process.kill)
                process.stdin.write(b"2147483647\n\n")
                process.stdin.close()
                self.assertEqual(process.stdout.read(20), listing([2, 3, 5, 7])[:20])
                process.stdout.close()
                status = process.wait(timeout=PATIENCE)
                if killed:
                    self.assertEqual((status, process.stderr.read()), (-signal.SIGPIPE, b""))
                else:
                    self.assert_failed(status, process.stderr.read(), b"cannot write the output", reason)


class Terminal(unittest.TestCase):
    """The program on a pseudo-terminal, as at a person's console: the texts show
    in the character set of the terminal's locale."""

    def start(self, settings=UTF8, command=None, **more):
        session = TerminalSession(command or program, with_locale(**settings, **more))
        self.addCleanup(session.close)
        return session

    def answer_10(self, session, charset="utf-8"):
        """Types 10 and Enter; returns what the terminal shows once the sum is
        out, and what it should show."""
        self.assertEqual(session.show_for(0.5), b"", "nothing is written before the number is typed")
        session.type(b"10\r")  # Enter sends CR; the terminal hands the program a line end
        expected = b"10\r\n" + as_shown_on_terminal(expected_output(10), charset)
        return session.show_for(PATIENCE, until=expected), expected

    def test_answers_in_the_locales_character_set_then_waits_for_enter(self):
        for name, settings, charset in LOCALES:
            with self.subTest(locale=name):
                session = self.start(settings())
                shown, expected = self.answer_10(session, charset)
                self.assertEqual(shown, expected, "echo, listing and sum show before the pause")
                self.assertTrue(still_running_after(session.process, 1.0), "the pause waits for Enter")
                session.type(b"\r")
                self.assertEqual(session.process.wait(timeout=PATIENCE), 0)

    def test_end_of_input_at_the_pause_ends_the_program(self):
        session = self.start()
        shown, expected = self.answer_10(session)
        self.assertEqual(shown, expected)
        session.type(b"\x04")  # Ctrl-D on an empty line: end of input
        self.assertEqual(session.process.wait(timeout=PATIENCE), 0)

    def test_each_prime_shows_whole_as_it_is_found(self):
        # Stopped mid-scan (as by Ctrl-Z), the program has shown whole listing
        # texts, in order: a stream buffered by size would cut the shown text
        # inside a listing text at the buffer's size. The terminal keeps reading
        # meanwhile, as a person's does.
        session = self.start()
        echo = b"2147483647\r\n"
        session.type(echo[:-2] + b"\r")
        session.show_for(PATIENCE, until=echo + as_shown_on_terminal(listing([2, 3, 5, 7])))
        for _ in range(3):
            session.show_for(0.3)
            os.kill(session.process.pid, signal.SIGSTOP)
            shown = session.show_for(0.3)
            last = re.search(rb"(\d+) $", shown)
            self.assertIsNotNone(last, f"the shown text ends inside a listing text: {shown[-20:]!r}")
            self.assertEqual(shown, echo + as_shown_on_terminal(listing(primes_up_to(int(last.group(1))))))
            os.kill(session.process.pid, signal.SIGCONT)
        self.assertTrue(still_running_after(session.process, 0.3), "the scan still runs")

    def test_a_terminal_that_goes_away_ends_the_scan(self):
        # Where the terminal is not the program's controlling one, no SIGHUP
        # ends the program when it goes away: the next write fails instead, and
        # the scan up to 2^31 - 1, months long, must end there.
        terminal, console = pty.openpty()
        process = subprocess.Popen(program, stdin=subprocess.PIPE, stdout=console, stderr=subprocess.PIPE,
                                   env=with_locale(**UTF8))
        os.close(console)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.kill)
        process.stdin.write(b"2147483647\n\n")
        process.stdin.close()
        first = as_shown_on_terminal(listing([2, 3, 5, 7]))
        shown = b""
        while len(shown) < len(first) and select.select([terminal], [], [], PATIENCE)[0]:
            shown += os.read(terminal, 1 << 16)
        self.assertEqual(shown[: len(first)], first)
        os.close(terminal)
        status = process.wait(timeout=PATIENCE)
        self.assertEqual((status, process.stderr.read()), (1, b"primes: cannot write the output: %s\n"
                                                           % os.strerror(errno.EIO).encode()))

    def test_a_terminal_that_would_block_is_waited_on(self):
        # O_NONBLOCK on the terminal's open file description, as a program
        # that shares the terminal may leave it; the reader pauses until the
        # program has filled the terminal, then reads on.
        terminal, console = pty.openpty()
        self.addCleanup(os.close, terminal)
        os.set_blocking(console, False)
        os.write(terminal, b"300000\r")
        process = subprocess.Popen(program, stdin=console, stdout=console, stderr=console,
                                   env=with_locale(**UTF8))
        self.addCleanup(process.kill)
        wait_until(lambda: is_full(console), process)
        os.close(console)
        expected = b"300000\r\n" + as_shown_on_terminal(expected_output(300000))
        shown = b""
        while not shown.endswith(expected[-40:]) and select.select([terminal], [], [], PATIENCE)[0]:
            try:
                shown += os.read(terminal, 1 << 16)
            except OSError:  # the program has ended and closed the terminal
                break
        self.assertEqual((len(shown), shown), (len(expected), expected))
        os.write(terminal, b"\r")
        self.assertEqual(process.wait(timeout=PATIENCE), 0)

    def test_primes_found_together_take_one_write_of_at_most_2_kib(self):
        # Thousands of primes a second: written one by one, each would cost the
        # terminal a write of its own. A terminal takes 2 KiB in one piece: a
        # longer write, stopped (Ctrl-Z) between its pieces, shows a text cut.
        if not shutil.which("strace"):
            self.skipTest("strace (Debian: strace) is not installed")
        with tempfile.NamedTemporaryFile() as trace:
            traced = ["strace", "-f", "-qq", "-e", "trace=write", "-o", trace.name] + program
            # A sanitized build's leak check cannot run under a tracer, and
            # would fail the run.
            session = self.start(command=traced, ASAN_OPTIONS="detect_leaks=0")
            session.type(b"100000\r")
            expected = b"100000\r\n" + as_shown_on_terminal(expected_output(100000))
            # Wait for the whole listing and sum, not for the first " \r\n":
            # the last listing text makes one already with the sum's line end.
            self.assertEqual(session.show_for(PATIENCE, until=expected), expected)
            session.type(b"\r")
            self.assertEqual(session.process.wait(timeout=PATIENCE), 0)
            trace_lines = trace.read().decode(errors="replace").splitlines()
        writes = [int(m.group(1)) for m in map(re.compile(r"write\(1, .*\) = (-?\d+)").search, trace_lines) if m]
        self.assertLess(len(writes), 9592 / 10, "writes for the 9592 primes up to 100000 and the sum")
        self.assertLessEqual(max(writes), 2048, "bytes in one write")


# What a run must give: the whole job, shown as the terminal's character set
# has it or as the code page 949 bytes; or a failure that says so.
WHOLE, UNCONVERTED = "the whole job", "the whole job in code page 949"


def failed(message, error):
    return (message, error)


class Faults(unittest.TestCase):
    """One system call that the program makes fails, at its Nth use: the run
    still does the whole job, or ends with status 1, one line on standard error
    and a correct beginning of the output; never by a signal, never hanging.
    The calls are those the program meets once it runs: reads and writes, the
    terminal's check, the locale and the character set's files, the thread.
    strace counts the uses of a call on the path given only, so N does not
    depend on what the loader and the sanitizers' start-up do before."""

    def setUp(self):
        if not shutil.which("strace"):
            self.skipTest("strace (Debian: strace) is not installed")

    def files_opened_at_a_terminal(self, settings):
        """The files that the program opens once it runs at a terminal with the
        given locale: those of the locale and of the converters it loads."""
        with tempfile.NamedTemporaryFile() as trace:
            session = TerminalSession(["strace", "-f", "-qq", "-o", trace.name, "-e", "trace=openat"] + program,
                                      with_locale(**settings, ASAN_OPTIONS="detect_leaks=0"))
            self.addCleanup(session.close)
            session.type(b"2\r\r")
            self.assertEqual(session.process.wait(timeout=PATIENCE), 0)
            return re.findall(r'openat\(AT_FDCWD, "([^"]+)", [^)]*\) = \d+', trace.read().decode(errors="replace"))

    def files_by_their_ends(self, opened, ends):
        files = {}
        for end in ends:
            found = [path for path in opened if path.endswith(end)]
            self.assertTrue(found, f"the program opened no file *{end}: {opened}")
            files[end] = found[0]
        return files

    def test_a_utf8_terminal_loads_no_converter(self):
        # Its texts come from the program's own table: no converter's module
        # to load, for which memory or the modules could be missing.
        opened = self.files_opened_at_a_terminal(UTF8)
        self.files_by_their_ends(opened, ["/LC_CTYPE"])
        self.assertEqual([path for path in opened if "/gconv/" in path and path.endswith(".so")], [])

    def traced(self, call, error, when, path, trace):
        only = ["-P", path] if path else []
        return (["strace", "-f", "-qq", "-o", trace, "-e", f"trace={call}"] + only
                + ["-e", f"inject={call}:error={error}:when={when}"] + program)

    def assert_injected(self, trace):
        with open(trace, errors="replace") as lines:
            self.assertIn("(INJECTED)", lines.read(), "the fault never came: the call was not made there")

    def assert_beginning(self, out, whole):
        self.assertEqual(out, whole[: len(out)], "a correct beginning of the output")

    def test_at_a_terminal(self):
        korean = made_locale("ko_KR", "EUC-KR")()  # converted by iconv, from code page 949 to EUC-KR
        ctype = self.files_by_their_ends(self.files_opened_at_a_terminal(UTF8), ["/LC_CTYPE"])["/LC_CTYPE"]
        files = self.files_by_their_ends(self.files_opened_at_a_terminal(korean), ["/UHC.so", "/libKSC.so"])
        uhc, ksc = files["/UHC.so"], files["/libKSC.so"]
        cases = [
            # the call and use that fails                  path    error     N  locale  what the run gives
            ("the thread refused: a process limit",        "clone3", None, "EAGAIN", 1, UTF8,   WHOLE),
            ("the thread refused: no memory",              "clone3", None, "ENOMEM", 1, UTF8,   WHOLE),
            ("no clone3 in the kernel: glibc's fallback",  "clone3", None, "ENOSYS", 1, UTF8,   WHOLE),
            ("the terminal's check",                       "ioctl", "tty", "EIO",    1, UTF8,   UNCONVERTED),
            ("the locale's character set",                 "openat", ctype, "ENOENT", 1, UTF8,   WHOLE),
            # Without its converter, the EUC-KR terminal gets the code page 949
            # bytes, which are the EUC-KR ones for these texts.
            ("the converter's module",                     "openat", uhc,  "EACCES", 1, korean, WHOLE),
            ("the converter's module, no descriptor left", "openat", uhc,  "EMFILE", 1, korean, WHOLE),
            ("the module the converter needs",             "openat", ksc,  "ENOENT", 1, korean, WHOLE),
            ("reading the number",                         "read",  "tty", "EIO",    1, UTF8,   failed(b"cannot read the input", errno.EIO)),
            ("reading the number, which would block",      "read",  "tty", "EAGAIN", 1, UTF8,   WHOLE),
            ("reading at the pause",                       "read",  "tty", "EIO",    2, UTF8,   WHOLE),
            ("the first write",                            "write", "tty", "EIO",    1, UTF8,   failed(b"cannot write the output", errno.EIO)),
            ("the second write",                           "write", "tty", "EIO",    2, UTF8,   failed(b"cannot write the output", errno.EIO)),
            ("the second write, interrupted",              "write", "tty", "EINTR",  2, UTF8,   WHOLE),
            ("the second write, which would block",        "write", "tty", "EAGAIN", 2, UTF8,   WHOLE),
        ]
        for name, call, path, error, when, settings, gives in cases:
            with self.subTest(name), tempfile.NamedTemporaryFile() as trace:
                session = TerminalSession(
                    lambda tty: self.traced(call, error, when, tty if path == "tty" else path, trace.name),
                    with_locale(**settings, ASAN_OPTIONS="detect_leaks=0"))  # no leak check under a tracer
                self.addCleanup(session.close)
                # 100000: at least 2 KiB a write, so that a second write comes however fast the texts do.
                session.type(b"100000\r")
                echo = b"100000\r\n"
                charset = "cp949" if settings is korean else "utf-8"
                whole = echo + as_shown_on_terminal(expected_output(100000), charset)
                if gives == UNCONVERTED:
                    whole = echo + expected_output(100000).replace(b"\n", b"\r\n")
                if gives in (WHOLE, UNCONVERTED):
                    self.assertEqual(session.show_for(PATIENCE, until=whole), whole)
                    session.type(b"\r")
                    self.assertEqual(session.process.wait(timeout=PATIENCE), 0)
                else:
                    message, reason = gives
                    line = b"primes: %s: %s\r\n" % (message, os.strerror(reason).encode())
                    # A read that fails at once may end the program before
                    # the terminal echoes what is typed: the echo may come
                    # after the line.
                    session.show_for(PATIENCE, until=line)
                    shown = session.show_for(PATIENCE, until=echo).replace(echo, b"", 1)
                    self.assertTrue(shown.endswith(line), f"one line on standard error: {shown[-80:]!r}")
                    self.assert_beginning(echo + shown[: -len(line)], whole)
                    session.type(b"\r")
                    self.assertEqual(session.process.wait(timeout=PATIENCE), 1)
                self.assert_injected(trace.name)

    def test_into_a_file(self):
        # 100000: the listing fills the 8 KiB block several times over.
        cases = [
            # the call and use that fails     on        error     N  what the run gives
            ("reading the number",            "read",  "input",  "EIO",    1, failed(b"cannot read the input", errno.EIO)),
            ("the first block's write",       "write", "output", "ENOSPC", 1, failed(b"cannot write the output", errno.ENOSPC)),
            ("the second block's write",      "write", "output", "EIO",    2, failed(b"cannot write the output", errno.EIO)),
            ("reading, which would block",    "read",  "input",  "EAGAIN", 1, WHOLE),
            ("a block's write, which would block", "write", "output", "EAGAIN", 2, WHOLE),
            ("the thread: none is started",   "clone3", None,    "EAGAIN", 1, WHOLE),
        ]
        whole = expected_output(100000)
        for name, call, on, error, when, gives in cases:
            with self.subTest(name), tempfile.NamedTemporaryFile() as trace, \
                    tempfile.NamedTemporaryFile() as typed, tempfile.NamedTemporaryFile() as output:
                typed.write(b"100000\n\n")
                typed.flush()
                typed.seek(0)
                path = {"input": typed.name, "output": output.name, None: None}[on]
                done = subprocess.run(self.traced(call, error, when, path, trace.name), stdin=typed, stdout=output,
                                      stderr=subprocess.PIPE, timeout=PATIENCE,
                                      env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
                output.seek(0)
                out = output.read()
                if gives == WHOLE:
                    self.assertEqual((done.returncode, out, done.stderr), (0, whole, b""))
                    if call == "clone3":
                        with open(trace.name) as lines:
                            self.assertNotIn("(INJECTED)", lines.read(), "a file takes no thread")
                    else:
                        self.assert_injected(trace.name)
                    continue
                message, reason = gives
                self.assertEqual(done.stderr, b"primes: %s: %s\n" % (message, os.strerror(reason).encode()))
                self.assertEqual(done.returncode, 1)
                self.assert_beginning(out, whole)
                self.assert_injected(trace.name)


class Memory(unittest.TestCase):
    """The program under a limit on its address space (ulimit -v), at a UTF-8
    terminal, swept from where the loader cannot even start it to where the
    alarm's thread starts too: in between, each allocation the program makes
    fails at some limit, its converter's and its alarm's among them. Wherever
    the program starts, it must do the whole job, never end by a signal."""

    STACK = 8 << 20  # the thread's stack, as glibc takes it from ulimit -s: the same on every machine
    PAGE = 4096

    def run_limited(self, limit):
        """Bound 30 with the address space limited: the exit status (None where
        the system could not even start it), what the terminal showed, and
        how many threads the program had at the pause."""
        def limited():
            resource.setrlimit(resource.RLIMIT_STACK, (self.STACK, self.STACK))
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        terminal, console = pty.openpty()
        try:
            os.write(terminal, b"30\r")
            try:
                process = subprocess.Popen(program, stdin=console, stdout=console, stderr=console,
                                           env=with_locale(**UTF8), preexec_fn=limited)
            except OSError:  # execve itself short of memory: the program never ran
                return None, b"", 0
            os.close(console)
            console = None
            shown, threads = b"", 0
            while not shown.endswith(b" 129 \r\n") and select.select([terminal], [], [], PATIENCE)[0]:  # the sum
                try:
                    shown += os.read(terminal, 1 << 16)
                except OSError:  # the program has ended and closed the terminal
                    break
            if process.poll() is None:
                threads = len(os.listdir(f"/proc/{process.pid}/task"))
            os.write(terminal, b"\r")
            return process.wait(timeout=PATIENCE), shown, threads
        finally:
            if console is not None:
                os.close(console)
            os.close(terminal)

    def assert_run(self, limit, whole):
        status, shown, threads = self.run_limited(limit)
        with self.subTest(limit_kib=limit // 1024):
            # The loader's refusal ("error while loading shared libraries",
            # "cannot allocate TLS data structures"), before any of the
            # program's code ran: not the program's doing.
            if status is None or (status == 127 and not shown.startswith(whole[:20])):
                return False, 0
            self.assertEqual((status, shown), (0, whole))
        return True, threads

    def test_short_of_address_space_the_whole_job_or_no_start(self):
        whole = b"30\r\n" + as_shown_on_terminal(expected_output(30))
        # The lowest limit at which the whole job is done, by bisection; far
        # below it even the kernel's exec may fail, and end the process.
        low, high = 0, 1 << 30
        self.assertTrue(self.assert_run(high, whole)[0], "the program starts with 1 GiB")
        while high - low > self.PAGE:
            middle = (low + high) // 2 // self.PAGE * self.PAGE
            low, high = (low, middle) if self.run_limited(middle)[:2] == (0, whole) else (middle, high)
        # Page by page for 1 MiB from below it, where the heap, the locale and
        # the alarm's memory run out, then by 64 KiB until the alarm's thread,
        # with its stack, has started for 1 MiB on.
        limit, started_since = high - 16 * self.PAGE, None
        while started_since is None or limit < started_since + (1 << 20):
            self.assertLess(limit, high + 2 * self.STACK + (64 << 20), "the alarm's thread never started")
            started, threads = self.assert_run(limit, whole)
            if started and threads > 1 and started_since is None:
                started_since = limit
            limit += self.PAGE if limit < high + (1 << 20) else 64 << 10
        self.assertGreater(started_since, high, "the sweep met the start without the thread")


class Pacing(unittest.TestCase):
    """The program on a stand-in prime test that lists as the lanes list, a lead
    and a partner a turn, with each division from a given number on taking a
    known time, at least: the partner ends a few divisions after the lead, and
    the next lead takes thousands. Each slowed test waits, a few divisions in,
    until the test has seen every prime found so far on the screen: a text held
    back for the next one would never show, however busy the machine."""

    def test_each_prime_shows_while_the_next_test_runs(self):
        if not slow_tests:
            self.skipTest("the stand-in prime test's timing is not given (--slow-tests)")
        bound = slow_tests["SLOW_FROM"] + 100
        folder = tempfile.TemporaryDirectory(prefix="primes-pacing-")
        self.addCleanup(folder.cleanup)
        gate = os.path.join(folder.name, "gate")
        os.mkfifo(gate)
        gate_end = os.open(gate, os.O_RDWR)  # read and write: the stand-in's open does not wait for a writer
        self.addCleanup(os.close, gate_end)
        session = TerminalSession(program, with_locale(**UTF8, PRIMES_SHOWN_GATE=gate))
        self.addCleanup(session.close)
        session.type(b"%d\r" % bound)
        echo = b"%d\r\n" % bound
        expected = echo + as_shown_on_terminal(expected_output(bound))
        primes = primes_up_to(bound)
        text_ends = list(itertools.accumulate((len(as_shown_on_terminal(LISTING_TEXT % p)) for p in primes),
                                              initial=len(echo)))
        seen = 0  # primes whose text the stand-in has been told of
        while not session.shown.startswith(expected):
            self.assertTrue(session.show_next(PATIENCE), f"nothing more shown after the prime {primes[seen - 1]}"
                            if seen else "no prime shown")
            now_seen = bisect.bisect_right(text_ends, len(session.shown)) - 1
            os.write(gate_end, b"." * (now_seen - seen))
            seen = now_seen
        self.assertEqual(session.shown, expected)
        session.type(b"\r")
        self.assertEqual(session.process.wait(timeout=PATIENCE), 0)

        # A reader that falls behind finds the terminal's 4 KiB buffer full
        # and reads it whole, wherever the texts in it end: only the pieces
        # that did not fill it show where the program's writes ended.
        lengths = [length for _, length in session.arrivals]
        for before, length in zip([len(echo)] + lengths, lengths):
            if length < text_ends[-1] and length - before < TERMINAL_BUFFER - 1:
                self.assertIn(length, text_ends, "a piece shown ends inside a listing text")


def screen_lines(shown):
    """The lines of text that a terminal shows for what it was sent: UTF-8,
    carriage returns, line feeds (down one line, in the same column), and the
    cursor moves and erasures (ESC [ n C, ESC [ K) that wine's console writes
    around the text; other escapes change nothing shown. Trailing spaces count
    for nothing."""
    lines, column = [[]], 0
    for token in re.finditer(r"\x1b\[([0-9;?]*)([A-Za-z])|(.)", shown.decode("utf-8"), re.S):
        line = lines[-1]
        argument, command, char = token.groups()
        if command == "C":
            column += int(argument or 1)
        elif command == "K":
            del line[column:]
        elif command or char == "\x07":
            pass
        elif char == "\r":
            column = 0
        elif char == "\n":
            lines.append([])
        else:
            line.extend(" " * (column + 1 - len(line)))
            line[column] = char
            column += 1
    text = ["".join(line).rstrip() for line in lines]
    while text and not text[-1]:
        text.pop()
    return text


class Console(unittest.TestCase):
    """primes.exe at a Windows console (wine's) on a pseudo-terminal that takes
    UTF-8: the console's code page is not 949, and the Korean shows all the same."""

    def test_the_korean_shows_whatever_the_consoles_code_page(self):
        session = TerminalSession(program, with_locale(**UTF8))
        self.addCleanup(session.close)
        deadline = time.monotonic() + PATIENCE
        while termios.tcgetattr(session.terminal)[3] & termios.ECHO:  # until the console has the terminal
            self.assertLess(time.monotonic(), deadline, "wine's console never took the terminal")
            time.sleep(0.05)
        session.type(b"30\r")
        # "30", "소수 : 2 소수 : 3 ... 소수 : 29", " 소수의 합 : 129", by Python's own codec
        expected = screen_lines(b"30\r\n" + expected_output(30).decode("cp949").encode())
        self.assertEqual(expected[1][:7], "\uc18c\uc218 : 2 ")  # "소수 : 2 "
        while screen_lines(session.shown) != expected and time.monotonic() < deadline:
            session.show_for(0.5)
        self.assertEqual(screen_lines(session.shown), expected)
        self.assertTrue(still_running_after(session.process, 1.0), "the pause waits for Enter")
        session.type(b"\r")
        self.assertEqual(session.process.wait(timeout=PATIENCE), 0)


class Totals(unittest.TestCase):
    def assert_totals(self, bound, count, total):
        status, out, err = run(b"%d\n" % bound)
        primes = primes_up_to(bound)
        self.assertEqual((len(primes), sum(primes)), (count, total), "the test's own sieve")
        self.assertEqual(out, expected_output(bound))
        self.assertEqual((status, err), (0, b""))

    def test_primes_up_to_100000(self):
        self.assert_totals(100000, 9592, 454396537)

    def test_sum_just_past_32_bits(self):
        # 225287 is the first bound whose primes sum past 2^31 - 1.
        self.assert_totals(225287, 20044, 2147656617)
        self.assertLess(sum(primes_up_to(225286)), 2**31)

    def test_primes_up_to_1000000(self):  # left out on an emulated processor, below
        self.assert_totals(1000000, 78498, 37550402023)


if __name__ == "__main__":
    args = sys.argv[1:]
    if "--" not in args or args.index("--") == len(args) - 1:
        sys.exit(__doc__)
    split = args.index("--")
    options, program = args[:split], args[split + 1 :]
    if "--crlf" in options:
        options.remove("--crlf")
        line_end = b"\r\n"
        # Windows: no pipe that leaves a read or a write undone for want of
        # room or data, and no signal for a file's size.
        del Behaviour.test_a_pipe_that_would_block_is_waited_on
        del Behaviour.test_input_that_comes_late_to_a_pipe_that_would_block
        del Failures.test_a_file_size_limit_is_a_failed_write
    if "--emulated" in options:
        options.remove("--emulated")
        PATIENCE *= 5
        del Totals.test_primes_up_to_1000000  # 37 billion divisions: a quarter of an hour
        # Emulated, the primes up to 100000 come too far apart to share writes;
        # the unit tests hold the batching on a clock of their own.
        del Terminal.test_primes_found_together_take_one_write_of_at_most_2_kib
    for option in [o for o in options if o.startswith("--slow-tests=")]:
        options.remove(option)
        slow_tests = {name: int(value) for name, value in (s.split("=") for s in option.split("=", 1)[1].split(","))}
    result = unittest.main(argv=[sys.argv[0]] + options, exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun == 0:
        sys.exit("no test ran: is the group named as in this suite?")
    for test, reason in result.skipped:
        print(f"skipped {test.id()}: {reason}")
    sys.exit(SKIPPED if result.skipped else 0)

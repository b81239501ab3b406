#!/usr/bin/env python3
"""Starts the program with given input bytes and checks the exact bytes it writes.

usage: blackbox.py [--crlf] [--emulated] [unittest options] -- COMMAND [ARG...]

COMMAND starts the program, e.g. `build/dev/primes` or `wine build/win32/primes.exe`.
--crlf: the platform ends text lines with CR LF, both in what the program writes
and in what a person types.
--emulated: the processor is emulated, some fifty times slower at division:
runs get five times the patience, and the totals leave out their largest bound.
"""

import os
import pty
import select
import random
import re
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

LISTING_TEXT = b"\xbc\xd2\xbc\xf6 : %d "  # "소수 : %d "
SUM_TEXT = b"\n \xbc\xd2\xbc\xf6\xc0\xc7 \xc7\xd5 : %d \n"  # "\n 소수의 합 : %d \n"

INT_MIN, INT_MAX = -(2**31), 2**31 - 1
PATIENCE = 120  # seconds before a run that should have ended counts as hung

program = []  # set from the command line
line_end = b"\n"
emulated = False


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


def run(data):
    """Runs the program on data with standard input then closed."""
    done = subprocess.run(program, input=data, capture_output=True, timeout=PATIENCE)
    return done.returncode, done.stdout, done.stderr


def still_running_after(process, seconds):
    try:
        process.wait(timeout=seconds)
        return False
    except subprocess.TimeoutExpired:
        return True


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


class TerminalSession:
    """The program on a pseudo-terminal, as on a person's console: the terminal
    echoes what is typed, hands a line over at Enter, and shows each line end the
    program writes as CR LF."""

    def __init__(self, command=None, environment=None):
        self.terminal, console = pty.openpty()
        self.process = subprocess.Popen(
            command or program, stdin=console, stdout=console, stderr=console, close_fds=True, env=environment
        )
        os.close(console)
        self.shown = b""
        self.arrivals = []  # (time, len(self.shown)) after each piece that arrives

    def type(self, keys):
        os.write(self.terminal, keys)

    def show_for(self, seconds, until=None):
        """Collects what the terminal shows, for the given time or until it shows `until`."""
        deadline = time.monotonic() + seconds
        while until is None or until not in self.shown:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.terminal], [], [], left)[0]:
                break
            try:
                self.shown += os.read(self.terminal, 1 << 16)
            except OSError:  # the program has ended and closed the terminal
                break
            self.arrivals.append((time.monotonic(), len(self.shown)))
        return self.shown

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.terminal)


def as_shown_on_terminal(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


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

    def test_ends_without_waiting_when_two_characters_wait(self):
        session = Session()
        try:
            session.type(b"13ab")
            status, out, err = session.finish()
            self.assertEqual((status, out, err), (0, expected_output(13), b""))
        finally:
            session.close()


class Terminal(unittest.TestCase):
    def setUp(self):
        self.session = TerminalSession()
        self.addCleanup(self.session.close)

    def answer_10(self):
        """Types 10 and Enter; returns what the terminal shows once the sum is out."""
        self.assertEqual(self.session.show_for(0.5), b"", "nothing is written before the number is typed")
        self.session.type(b"10\r")  # Enter sends CR; the terminal hands the program a line end
        expected = b"10\r\n" + as_shown_on_terminal(expected_output(10))
        return self.session.show_for(PATIENCE, until=expected), expected

    def test_answers_then_waits_for_enter(self):
        shown, expected = self.answer_10()
        self.assertEqual(shown, expected, "echo, listing and sum show before the pause")
        self.assertTrue(still_running_after(self.session.process, 1.0), "the pause waits for Enter")
        self.session.type(b"\r")
        self.assertEqual(self.session.process.wait(timeout=PATIENCE), 0)

    def test_end_of_input_at_the_pause_ends_the_program(self):
        shown, expected = self.answer_10()
        self.assertEqual(shown, expected)
        self.session.type(b"\x04")  # Ctrl-D on an empty line: end of input
        self.assertEqual(self.session.process.wait(timeout=PATIENCE), 0)

    def test_each_prime_shows_whole_as_it_is_found(self):
        # Stopped mid-scan (as by Ctrl-Z), the program has shown whole listing
        # texts, in order: a stream buffered by size would cut the shown text
        # inside a listing text at the buffer's size. The terminal keeps reading
        # meanwhile, as a person's does.
        echo = b"2147483647\r\n"
        self.session.type(echo[:-2] + b"\r")
        self.session.show_for(PATIENCE, until=echo + listing([2, 3, 5, 7]))
        for _ in range(3):
            self.session.show_for(0.3)
            os.kill(self.session.process.pid, signal.SIGSTOP)
            shown = self.session.show_for(0.3)
            last = re.search(rb"(\d+) $", shown)
            self.assertIsNotNone(last, f"the shown text ends inside a listing text: {shown[-20:]!r}")
            self.assertEqual(shown, echo + listing(primes_up_to(int(last.group(1)))))
            os.kill(self.session.process.pid, signal.SIGCONT)
        self.assertTrue(still_running_after(self.session.process, 0.3), "the scan still runs")

    def test_primes_found_together_take_one_write(self):
        # Thousands of primes a second: written one by one, each would cost the
        # terminal a write of its own.
        if not shutil.which("strace"):
            self.skipTest("strace (Debian: strace) is not installed")
        with tempfile.NamedTemporaryFile() as trace:
            traced = ["strace", "-f", "-qq", "-e", "trace=write", "-o", trace.name] + program
            # Its own session, under the tracer. A sanitized build's leak check
            # cannot run under a tracer, and would fail the run.
            session = TerminalSession(traced, dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
            self.addCleanup(session.close)
            session.type(b"100000\r")
            session.show_for(PATIENCE, until=b" \r\n")  # the sum line's end
            session.type(b"\r")
            self.assertEqual(session.process.wait(timeout=PATIENCE), 0)
            writes = [line for line in trace.read().decode(errors="replace").splitlines() if "write(1," in line]
        self.assertEqual(session.shown, b"100000\r\n" + as_shown_on_terminal(expected_output(100000)))
        self.assertLess(len(writes), 9592 / 10, "writes for the 9592 primes up to 100000 and the sum")


# Seconds that each division takes in the program that the Pacing tests run
# (slow_prime_test.cpp), where tests grow long within seconds.
SLOW_DIVISION = 200e-6
FIFTIETH = 1 / 50


class Pacing(unittest.TestCase):
    """The program's run and output, on a prime test that takes SLOW_DIVISION
    for each division and so ends each test at a known time."""

    def test_each_prime_shows_within_a_fiftieth_of_a_second_of_its_test(self):
        session = TerminalSession()
        self.addCleanup(session.close)
        bound = 400  # the tests near 400 take 80 ms each
        self.assertEqual(session.show_for(0.5), b"")
        session.type(b"%d\r" % bound)
        typed = time.monotonic()
        echo = b"%d\r\n" % bound
        expected = echo + as_shown_on_terminal(expected_output(bound))
        self.assertEqual(session.show_for(PATIENCE, until=expected), expected)

        smallest_divisor = list(range(bound + 1))  # a sieve of smallest divisors
        for d in range(2, bound + 1):
            for m in range(d * d, bound + 1, d):
                smallest_divisor[m] = min(smallest_divisor[m], d)
        test_ended, tests_so_far = {}, 0.0
        for n in range(2, bound + 1):
            tests_so_far += (smallest_divisor[n] - 1) * SLOW_DIVISION
            # The first test starts once the number is read, a little after it
            # is typed: counting from the typing can only make a prime look later.
            test_ended[n] = typed + tests_so_far
        text_end = len(echo)
        for p in primes_up_to(bound):
            text_end += len(LISTING_TEXT % p)
            shown_at = next(at for at, length in session.arrivals if length >= text_end)
            self.assertLessEqual(shown_at - test_ended[p], FIFTIETH, f"{p} shown late after its test")
        session.type(b"\r")
        self.assertEqual(session.process.wait(timeout=PATIENCE), 0)


def screen_lines(shown):
    """The lines of text that a terminal shows for what it was sent: UTF-8,
    carriage returns, line feeds, and the cursor moves and erasures (ESC [ n C,
    ESC [ K) that wine's console writes around the text; other escapes change
    nothing shown. Trailing spaces count for nothing."""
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
            column = 0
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
        session = TerminalSession(environment=dict(os.environ, LANG="C.UTF-8"))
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

    def test_primes_up_to_1000000(self):
        if emulated:
            self.skipTest("37 billion divisions take a quarter of an hour on an emulated processor")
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
    if "--emulated" in options:
        options.remove("--emulated")
        emulated = True
        PATIENCE *= 5
    unittest.main(argv=[sys.argv[0]] + options)

"""A program on a pseudo-terminal, as on a person's console: the terminal
echoes what is typed, hands a line over at Enter, and shows each line end the
program writes as CR LF. Used by the black-box suite and the terminal benchmark."""

import os
import pty
import select
import subprocess
import time


class TerminalSession:
    def __init__(self, command, environment=None):
        """command: the program and its arguments, or a function that makes
        them from the path of the program's side of the terminal."""
        self.terminal, console = pty.openpty()
        if callable(command):
            command = command(os.ttyname(console))
        self.process = subprocess.Popen(
            command, stdin=console, stdout=console, stderr=console, close_fds=True, env=environment
        )
        os.close(console)
        self.shown = bytearray()
        self.arrivals = []  # (time, len(self.shown)) after each piece that arrives

    def type(self, keys):
        os.write(self.terminal, keys)

    def show_for(self, seconds, until=None, after=0):
        """Collects what the terminal shows, for the given time or until it shows
        `until` at `after` or later; returns all that it has shown."""
        deadline = time.monotonic() + seconds
        searched = after  # `until` does not begin before this
        while until is None or self.shown.find(until, searched) < 0:
            if until is not None:
                searched = max(after, len(self.shown) - len(until) + 1)
            if not self.show_next(deadline - time.monotonic()):
                break
        return bytes(self.shown)

    def show_next(self, seconds):
        """Waits up to the given time for the next piece that the terminal
        shows; returns it, empty if none came or the program has ended."""
        if seconds <= 0 or not select.select([self.terminal], [], [], seconds)[0]:
            return b""
        try:
            piece = os.read(self.terminal, 1 << 16)
        except OSError:  # the program has ended and closed the terminal
            return b""
        self.shown += piece
        self.arrivals.append((time.monotonic(), len(self.shown)))
        return piece

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.terminal)

#!/usr/bin/env python3
"""The Windows exe's key wait on a console: Wine turns a terminal into a console, so keys typed
into a pseudo-terminal arrive as console key events.

Usage: wine_console_test.py WINE TESSOLAN_EXE   (WINEPREFIX and WINEDEBUG from the environment)
"""

import os
import pty
import select
import sys
import tempfile
import time

KEYS = {"Letter": b"x", "Enter": b"\r", "ArrowUp": b"\x1b[A", "F5": b"\x1b[15~", "Escape": b"\x1b"}
HOLD_SECONDS = 1.0
DEADLINE_SECONDS = 30


class Tool:
    def __init__(self, wine, exe, folder):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(folder)
            os.execv(wine, [wine, exe])
        self.output = b""

    def pump(self, seconds, until=None):
        """Collects output for `seconds`, or until `until` appears in it."""
        end = time.monotonic() + seconds
        while time.monotonic() < end and not (until and until in self.output):
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    self.output += os.read(self.fd, 4096)
                except OSError:
                    return

    def exited(self):
        done, status = os.waitpid(self.pid, os.WNOHANG)
        return os.waitstatus_to_exitcode(status) if done == self.pid else None

    def finish(self):
        end = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < end:
            self.pump(0.1)
            code = self.exited()
            if code is not None:
                return code
        os.kill(self.pid, 9)
        return None


def check(name, condition, failures):
    print(("ok      " if condition else "FAILED  ") + name)
    if not condition:
        failures.append(name)


def main():
    wine, exe = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "spi.bin"), "wb") as image:
            image.write(bytes(range(256)) * 4096)
        for name, key in KEYS.items():
            tool = Tool(wine, exe, folder)
            tool.pump(DEADLINE_SECONDS, until=b"press any key to quit")
            tool.pump(HOLD_SECONDS)
            check(f"{name}: waits for a key", tool.exited() is None, failures)
            os.write(tool.fd, key)
            check(f"{name}: the key ends the wait with status 0", tool.finish() == 0, failures)

        tool = Tool(wine, exe, folder)
        os.write(tool.fd, b"k")  # typed before the tool reaches its wait
        check("A key typed early ends the wait", tool.finish() == 0, failures)
        check("The banner and the report reach the console", b"u-boot.bin created" in tool.output, failures)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

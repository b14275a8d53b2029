#!/usr/bin/env python3
"""The station's board on a real terminal: vorlix-fw on a pty at a given width, its output fed to a small
terminal model, and the screen read at the end. A board line that wraps, or a redraw that does not go back
over exactly what it drew, leaves stale copies of in-flight lines or of the status line on the screen.

The model is an xterm-like screen: autowrap at the right margin, and on a resize the lines already drawn are
cut to the new width (xterm does not re-wrap them). Usage: board_pty_test.py VORLIX_FW FIRMWARE_FILE"""

import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import tempfile
import termios
import time

ROWS = 200  # room for the whole run: no scrolling past the top, so the screen is the whole output
DEADLINE_SECONDS = 120  # the station below takes about 2 s on this machine


class Screen:
    """What a terminal shows after the bytes it was given: rows of cells, the cursor, autowrap."""

    def __init__(self, columns):
        self.columns = columns
        self.rows = [[]]
        self.row = 0
        self.col = 0
        self.wraps = []  # the board's lines that ran past the right margin onto the next row, as they were then
        self.pending = ""
        self.logical = ""  # the line being written, as the program wrote it
        self.board = False  # past the lines before the board (the file, the station's ports): the terminal's to wrap

    def resize(self, columns):
        self.columns = columns
        self.rows = [cells[:columns] for cells in self.rows]
        self.col = min(self.col, columns - 1)

    def _line(self):
        while len(self.rows) <= self.row:
            self.rows.append([])
        return self.rows[self.row]

    def feed(self, data):
        text = self.pending + data
        self.pending = ""
        i = 0
        while i < len(text):
            ch = text[i]
            if ch == "\x1b":
                m = re.match(r"\x1b\[([0-9;?]*)([A-Za-z])", text[i:])
                if not m:
                    self.pending = text[i:]  # an escape split across reads
                    return
                self._escape(m.group(1), m.group(2))
                i += m.end()
                continue
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self.board |= self.logical.startswith("station:")
                self.logical = ""
                self.row += 1
                self._line()
            elif ch >= " ":
                self.logical += ch
                if self.col >= self.columns:
                    if self.board:
                        self.wraps.append("".join(self._line()))
                    self.row += 1
                    self.col = 0
                line = self._line()
                while len(line) < self.col:
                    line.append(" ")
                if self.col < len(line):
                    line[self.col] = ch
                else:
                    line.append(ch)
                self.col += 1
            i += 1

    def _escape(self, args, final):
        n = int(args) if args.isdigit() else 1
        if final == "A":
            self.row = max(self.row - n, max(0, len(self.rows) - ROWS))
        elif final == "J":  # from the cursor to the end of the screen
            self._line()[self.col :] = []
            del self.rows[self.row + 1 :]
        elif final == "K":
            self._line()[self.col :] = []

    def text(self):
        return ["".join(cells).rstrip() for cells in self.rows]


def set_size(fd, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, columns, 0, 0))


def run_station(fw, firmware, columns, narrow_to=None):
    """Runs a station of three simulated receivers on a pty `columns` wide, to its end after three. With
    `narrow_to`, a station of one that waits for a second: once the first is done and the board is still, the
    terminal is made that narrow (the kernel sends SIGWINCH) and the station is stopped (SIGTERM), whose last
    redraw must go back over exactly what the wider board drew. Returns the screen and the exit status."""
    screen = Screen(columns)
    receivers = "3" if narrow_to is None else "1"
    count = "3" if narrow_to is None else "2"
    with tempfile.TemporaryDirectory() as runtime:
        pid, fd = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm"
            os.environ["XDG_RUNTIME_DIR"] = runtime
            os.execv(fw, [fw, "--simulate", receivers, "flash", firmware, "--watch", "--yes", "--count", count])
        set_size(fd, columns)
        output = b""
        tail = b""
        narrowed = narrow_to is None
        deadline = time.monotonic() + DEADLINE_SECONDS
        while time.monotonic() < deadline:
            # Still for half a second once the first receiver is done: the board is waiting, drawing nothing.
            waiting = not narrowed and b"ok 1  failed 0" in output
            ready, _, _ = select.select([fd], [], [], 0.5 if waiting else deadline - time.monotonic())
            if not ready:
                if not waiting:
                    break
                set_size(fd, narrow_to)
                screen.resize(narrow_to)
                narrowed = True
                os.kill(pid, signal.SIGTERM)
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:  # EIO: the program ended and closed its side
                break
            if not chunk:
                break
            output += chunk
            data = tail + chunk
            # Whole UTF-8 sequences only (the ellipsis is three bytes).
            cut = len(data)
            while cut > 0 and (data[cut - 1] & 0xC0) == 0x80:
                cut -= 1
            if cut == 0 or data[cut - 1] < 0xC0:
                cut = len(data)
            else:
                cut -= 1
            screen.feed(data[:cut].decode("utf-8"))
            tail = data[cut:]
        else:
            os.kill(pid, signal.SIGKILL)
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    if not narrowed:
        sys.exit(f"FAIL at {columns} columns: the first receiver was never done, so the resize was never made")
    return screen, os.waitstatus_to_exitcode(status)


IN_FLIGHT = re.compile(r"^1-\d\s+\[[#-]*")
STATUS = re.compile(r"^ok \d+\s+failed \d+")
FINISHED = re.compile(r"^1-\d\s+ok\s")


def check(name, screen, code, width, receivers=3, stopped=False):
    failures = []
    lines = screen.text()
    if code != 0:
        failures.append(f"exit status {code}")  # a stop with nothing in flight and nothing failed is 0 too
    # The summary after the board ("station: 3 handled: ...") is the terminal's to wrap too.
    wrapped = [line for line in screen.wraps if not line.startswith("station:")]
    if wrapped:
        failures.append(f"board lines that ran past the right margin: {wrapped}")
    stale = [line for line in lines if IN_FLIGHT.match(line)]
    if stale:
        failures.append(f"in-flight lines left on the screen: {stale}")
    status = [line for line in lines if STATUS.match(line)]
    if len(status) != 1:
        failures.append(f"{len(status)} status lines, not one: {status}")
    finished = [line for line in lines if FINISHED.match(line)]
    if len(finished) != receivers:
        failures.append(f"{len(finished)} finished lines, not {receivers}: {finished}")
    # After the stop the status line says so, or is cut with an ellipsis at the new width: drawn again there.
    if stopped and not all("stopping" in line or line.endswith("\u2026") for line in status):
        failures.append(f"the status line was not drawn again after the stop: {status}")
    # What was drawn before a resize was cut by it; what was drawn after must fit.
    too_wide = [line for line in (status if stopped else finished + status) if len(line) >= width]
    if too_wide:
        failures.append(f"board lines as wide as the terminal or wider: {too_wide}")
    if failures:
        print(f"FAIL {name}:\n  " + "\n  ".join(failures) + "\nscreen:\n" + "\n".join(lines))
        return False
    print(f"ok   {name}")
    return True


def main():
    fw, firmware = sys.argv[1], sys.argv[2]
    ok = True
    for columns in (40, 120):
        screen, code = run_station(fw, firmware, columns)
        ok &= check(f"{columns} columns", screen, code, columns)
    screen, code = run_station(fw, firmware, 120, narrow_to=40)
    ok &= check("120 columns narrowed to 40", screen, code, 40, receivers=1, stopped=True)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A stroke held across an Open that a second start hands over: it stays on the board it was
drawn on, and nothing drawn while the file is read reaches the board that replaces it.

Usage: stroke_across_open.py TAVLO_BINARY OUTPUT_DIR

Round one: the window is clean, a slow board is handed over, and the mouse goes down while
it is read and stays down past the end of the read. The board comes in without a question
and without the stroke. Round two: the mouse goes down on that board first, the next slow
board is handed over while it is held, and the save question comes up once the file is read
(the part drawn before the hand-over made the board unsaved); Cancel keeps the board with
that one stroke.
"""

import base64
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from e2e_support import (Failure, XServer, _png_chunk, end_app, expect_exit, script_main,
                         start_editor, wait_for)

STEP_WAIT = 30.0  # generous: the machine is shared
IMAGES = 12


def slow_png():
    """3000 x 3000 16-bit RGBA of zeros: small on disk, seconds to check a dozen of."""
    width = height = 3000
    row = b"\x00" + bytes(width * 8)
    compressor = zlib.compressobj(9)
    data = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()
    header = struct.pack(">IIBBBBB", width, height, 16, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header) + _png_chunk(b"IDAT", data)
            + _png_chunk(b"IEND", b""))


def write_slow_board(path):
    png = base64.b64encode(slow_png()).decode()
    images = [{"id": "00000000-0000-4000-8000-%012d" % i, "png": png,
               "x": 10 * i, "y": 10, "width": 100, "height": 100} for i in range(IMAGES)]
    with open(path, "w") as f:
        json.dump({"version": 1, "strokes": [], "grid": False, "images": images}, f)


class Session:
    def __init__(self, binary):
        self.binary = os.path.abspath(binary)
        self.home = tempfile.mkdtemp(prefix="tavlo-e2e-across-")
        self.recovery = os.path.join(self.home, "Tavlo", "Recovery.tavlo")
        self.x = None
        self.app = None
        self.window = None

    def recovery_counts(self):
        try:
            with open(self.recovery, "rb") as f:
                board = json.loads(f.read())
            return len(board["strokes"]), len(board.get("images") or [])
        except (OSError, ValueError, KeyError):
            return None

    def hand_over(self, path):
        process = subprocess.Popen([self.binary, path], env=self.x.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        expect_exit(process, "the second start", STEP_WAIT)

    def others(self):
        return [w for w in self.x.windows_of(self.app.pid) if w != self.window]

    def canvas_point(self, dx, dy):
        g = self.x.geometry(self.window)
        return g["X"] + 600 + dx, g["Y"] + 400 + dy

    def drag_for(self, seconds, start_dx):
        """Moves the held mouse for `seconds`, at a hand's speed."""
        deadline = time.monotonic() + seconds
        i = 0
        while time.monotonic() < deadline:
            i += 1
            self.x.xdotool("mousemove", *self.canvas_point(start_dx + 5 * (i % 40), i % 7))
            time.sleep(0.03)

    def stop(self):
        end_app(self.app)
        if self.x:
            self.x.stop()
        shutil.rmtree(self.home, ignore_errors=True)


def run(binary, _output_dir):
    s = Session(binary)
    try:
        s.x = XServer(s.home).start()
        s.app, s.window, _ = start_editor(s.x, [s.binary], STEP_WAIT)
        first = os.path.join(s.home, "first.tavlo")
        second = os.path.join(s.home, "second.tavlo")
        write_slow_board(first)
        write_slow_board(second)

        # Round one: pressed while the board is read, held past the end of the read.
        s.hand_over(first)
        s.x.xdotool("mousemove", "--sync", *s.canvas_point(0, 0))
        s.x.xdotool("mousedown", 1)
        try:
            s.drag_for(0.5, 0)
            wait_for("the handed board", lambda: s.recovery_counts() == (0, IMAGES)
                     or s.recovery_counts() == (1, IMAGES), STEP_WAIT)
            s.drag_for(0.5, 100)
        finally:
            s.x.xdotool("mouseup", 1)
        if s.others():
            raise Failure("a question came up for a clean board")
        time.sleep(1.0)  # an autosave of a stroke that landed would come 0.4 s after it
        if s.recovery_counts() != (0, IMAGES):
            raise Failure("round one: a stroke drawn while the board was read landed on it: %r"
                          % (s.recovery_counts(),))

        # Round two: pressed on the opened board, held across the next hand-over.
        s.x.xdotool("mousemove", "--sync", *s.canvas_point(0, 200))
        s.x.xdotool("mousedown", 1)
        question = None
        try:
            s.drag_for(0.3, 0)
            s.hand_over(second)
            s.drag_for(0.5, 100)
            question = wait_for("the save question", s.others, STEP_WAIT)[0]
        finally:
            s.x.xdotool("mouseup", 1)
        s.x.xdotool("windowfocus", "--sync", question)
        s.x.xdotool("key", "--clearmodifiers", "Escape")
        wait_for("the question to close", lambda: not s.others(), STEP_WAIT)
        # A board this large autosaves into the journal beside the recovery file; the quit
        # folds it into the file, which is read after it.
        s.app.send_signal(signal.SIGTERM)
        expect_exit(s.app, "the quit", STEP_WAIT)
        if s.recovery_counts() != (1, IMAGES):
            raise Failure("round two: the stroke stays on the board it was drawn on: expected "
                          "(strokes, images) %r in the recovery file after the quit, found %r"
                          % ((1, IMAGES), s.recovery_counts()))
    finally:
        s.stop()


if __name__ == "__main__":
    sys.exit(script_main(__doc__, run))

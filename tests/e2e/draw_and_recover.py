#!/usr/bin/env python3
"""Drives the real tavlo window under Xvfb as a person would, and checks what it writes.

Usage: draw_and_recover.py TAVLO_BINARY OUTPUT_DIR

Draws strokes with the mouse, undoes with Ctrl+Z, closes the window, starts again on the
recovered board and finally stops the program with SIGTERM right after a stroke. After each
step it reads the recovery file with the json module and checks its strokes.
"""

import ctypes
import json
import os
import shutil
import signal
import sys
import tempfile

from e2e_support import (Failure, XServer, capture, expect_exit, script_main, start_editor,
                         wait_for)

AUTOSAVE_WAIT = 5.0  # upper bound; the autosave itself is due 0.4 s after a change


class Session:
    def __init__(self, binary, output_dir):
        self.binary = binary
        self.output_dir = output_dir
        self.data_home = tempfile.mkdtemp(prefix="tavlo-e2e-")
        self.recovery = os.path.join(self.data_home, "Tavlo", "Recovery.tavlo")
        self.display = None
        self.xvfb = None
        self.app = None
        self.window = None
        self.env = None

    # --- X server -------------------------------------------------------------------
    def start_x(self):
        self.xvfb = XServer(self.data_home).start()
        self.display = self.xvfb.display
        self.env = self.xvfb.env

    def xdotool(self, *args):
        return self.xvfb.xdotool(*args)

    # --- the program ----------------------------------------------------------------
    def start_app(self):
        self.app, self.window, self.geometry = start_editor(self.xvfb, [self.binary])
        # A vanished display may have been replaced by a new server.
        self.display, self.env = self.xvfb.display, self.xvfb.env

    def close_window(self):
        """Asks the window to close the way a window manager does (WM_DELETE_WINDOW)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                   ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_long * 12)]

        dpy = x11.XOpenDisplay(self.display.encode())
        if not dpy:
            raise Failure("cannot open the display")
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(self.window)
        event.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, int(self.window), 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
        x11.XCloseDisplay(dpy)

    # --- input ----------------------------------------------------------------------
    def board_point(self, fx, fy):
        """A point in the board area: right of any sidebar, below any header."""
        g = self.geometry
        return g["X"] + int(360 + fx * 760), g["Y"] + int(140 + fy * 560)

    def draw(self, points, pause=0.02):
        self.xvfb.draw([self.board_point(*point) for point in points], pause)

    def key(self, name):
        self.xvfb.press(self.window, name)

    def screenshot(self, name):
        os.makedirs(self.output_dir, exist_ok=True)
        path = os.path.join(self.output_dir, name)
        capture(self.env).save_png(path)
        return path

    # --- the recovery file ----------------------------------------------------------
    def read_recovery(self):
        try:
            with open(self.recovery, "rb") as f:
                return json.loads(f.read())
        except (OSError, ValueError):
            return None

    def wait_strokes(self, count, what):
        def check():
            board = self.read_recovery()
            if board is not None and len(board["strokes"]) == count:
                return board
            return None
        try:
            return wait_for(what, check, AUTOSAVE_WAIT)
        except Failure:
            board = self.read_recovery()
            found = "no file" if board is None else "%d strokes" % len(board["strokes"])
            raise Failure("%s: expected %d strokes, found %s" % (what, count, found))

    def stop(self):
        if self.app and self.app.poll() is None:
            self.app.kill()
            self.app.wait()
        if self.xvfb:
            self.xvfb.stop()
        shutil.rmtree(self.data_home, ignore_errors=True)


def check_stroke(stroke, what):
    """A mouse stroke: the Pen, full pressure, enough samples, all on the board."""
    if stroke["tool"] != "Pen":
        raise Failure("%s: tool %s" % (what, stroke["tool"]))
    samples = stroke["samples"]
    if len(samples) < 5:
        raise Failure("%s: only %d samples" % (what, len(samples)))
    for s in samples:
        if not (0 <= s["x"] <= 4096 and 0 <= s["y"] <= 4096):
            raise Failure("%s: sample off the board: %r" % (what, s))
        if s["pressure"] != 1:
            raise Failure("%s: mouse sample with pressure %r" % (what, s["pressure"]))
    xs = [s["x"] for s in samples]
    if max(xs) - min(xs) < 100:
        raise Failure("%s: stroke spans only %.1f points" % (what, max(xs) - min(xs)))


ZIGZAG = [(0.1, 0.2), (0.2, 0.3), (0.3, 0.2), (0.4, 0.3), (0.5, 0.2)]
WAVE = [(0.1, 0.6), (0.25, 0.7), (0.4, 0.55), (0.55, 0.7), (0.7, 0.6)]
LINE = [(0.2, 0.85), (0.35, 0.85), (0.5, 0.86), (0.65, 0.85), (0.8, 0.84)]


def run(binary, output_dir):
    session = Session(binary, output_dir)
    try:
        session.start_x()

        # First run: two strokes reach the recovery file by autosave alone.
        session.start_app()
        session.draw(ZIGZAG)
        session.draw(WAVE)
        board = session.wait_strokes(2, "autosave after two strokes")
        for i, stroke in enumerate(board["strokes"]):
            check_stroke(stroke, "stroke %d" % (i + 1))
        session.screenshot("e2e-two-strokes.png")

        # Undo both: the file follows.
        session.key("ctrl+z")
        session.key("ctrl+z")
        session.wait_strokes(0, "autosave after two undos")

        # A stroke and an immediate close: only the quit path can have written it.
        session.draw(ZIGZAG)
        session.close_window()
        expect_exit(session.app, "closing the window", 10)
        board = session.wait_strokes(1, "the file written at close")
        check_stroke(board["strokes"][0], "stroke written at close")

        # Second run: the recovered board is back; one more stroke gives both.
        session.start_app()
        session.draw(LINE)
        board = session.wait_strokes(2, "autosave on the recovered board")
        check_stroke(board["strokes"][1], "stroke after recovery")
        session.screenshot("e2e-recovered.png")

        # SIGTERM right after a stroke, before the autosave is due.
        session.draw(WAVE, pause=0.01)
        session.app.send_signal(signal.SIGTERM)
        expect_exit(session.app, "SIGTERM", 10)
        board = session.wait_strokes(3, "the file written at SIGTERM")
        check_stroke(board["strokes"][2], "stroke written at SIGTERM")
    finally:
        session.stop()


if __name__ == "__main__":
    sys.exit(script_main(__doc__, run))

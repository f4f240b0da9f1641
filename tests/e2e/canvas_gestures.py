#!/usr/bin/env python3
"""Gestures on the real tavlo window under Xvfb that depend on what X itself sends.

Usage: canvas_gestures.py TAVLO_BINARY OUTPUT_DIR

1. Space held past X's auto-repeat delay, then a drag: X sends the held key as release and
   press pairs all along the drag, and the view must still follow the whole drag. Checked on
   screenshots by where a stroke drawn before it ends up, and in the recovery file (the drag
   draws nothing).
2. At 10 % the board is smaller than the view; a Pen press in the grey margin beside it must
   leave the board unchanged. Checked in the recovery file after a stroke drawn on the board.
"""

import ctypes
import os
import shutil
import sys
import tempfile
import time

from e2e_support import (Failure, XServer, capture, end_app, read_board, script_main,
                         start_editor, wait_for)

AUTOSAVE_WAIT = 5.0  # upper bound; the autosave itself is due 0.4 s after a change
REPEAT_DELAY_MS = 500
REPEAT_INTERVAL_MS = 20
XKB_USE_CORE_KBD = 0x100


def auto_repeat_on(display):
    """Turns X's key auto-repeat on with a known delay and rate (a fast one, so the drag
    below crosses many repeats)."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XAutoRepeatOn.argtypes = [ctypes.c_void_p]
    x11.XkbSetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint,
                                         ctypes.c_uint]
    x11.XkbGetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint,
                                         ctypes.POINTER(ctypes.c_uint),
                                         ctypes.POINTER(ctypes.c_uint)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise Failure("cannot open the display")
    try:
        x11.XAutoRepeatOn(dpy)
        if not x11.XkbSetAutoRepeatRate(dpy, XKB_USE_CORE_KBD, REPEAT_DELAY_MS,
                                        REPEAT_INTERVAL_MS):
            raise Failure("cannot set the auto-repeat rate")
        x11.XSync(dpy, 0)
        delay, interval = ctypes.c_uint(), ctypes.c_uint()
        x11.XkbGetAutoRepeatRate(dpy, XKB_USE_CORE_KBD, ctypes.byref(delay),
                                 ctypes.byref(interval))
        if (delay.value, interval.value) != (REPEAT_DELAY_MS, REPEAT_INTERVAL_MS):
            raise Failure("auto-repeat is %d/%d ms" % (delay.value, interval.value))
    finally:
        x11.XCloseDisplay(dpy)


def ink_box(picture, left, top, right, bottom):
    """The bounding box of dark ink in a region of a screenshot, or None. Ink is 3 dark
    pixels in a column, which a 4-pixel stroke has and the grid's 1-pixel dots do not."""
    def dark(x, y):
        return max(picture.at(x, y)) < 80
    xs, ys = [], []
    for y in range(top, bottom - 2):
        for x in range(left, right):
            if dark(x, y) and dark(x, y + 1) and dark(x, y + 2):
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


def margin_and_board(picture, y, left, right):
    """On row y between left and right: the last grey margin pixel left of the board and the
    board's first pixel (the paper is white, the margin a light grey)."""
    last_grey = None
    for x in range(left, right):
        colour = picture.at(x, y)
        if min(colour) >= 200 and max(colour) <= 235:
            last_grey = x
        elif colour == (255, 255, 255) and last_grey is not None and x - last_grey <= 2:
            return last_grey, x
    return None


def run(binary, output_dir):
    data_home = tempfile.mkdtemp(prefix="tavlo-e2e-")
    recovery = os.path.join(data_home, "Tavlo", "Recovery.tavlo")
    xvfb = XServer(data_home).start()
    app = None
    try:
        app, window, g = start_editor(xvfb, [binary])
        auto_repeat_on(xvfb.display)
        env = xvfb.env
        # The canvas: right of the sidebar, below the header, above the status bar.
        area = (g["X"] + 360, g["Y"] + 140, g["X"] + 1120, g["Y"] + 700)

        def strokes(count, what):
            def check():
                board = read_board(recovery)
                return board if board is not None and len(board["strokes"]) == count else None
            try:
                return wait_for(what, check, AUTOSAVE_WAIT)
            except Failure:
                board = read_board(recovery)
                found = "no file" if board is None else "%d strokes" % len(board["strokes"])
                raise Failure("%s: expected %d strokes, found %s" % (what, count, found))

        # 1. A mark to follow, drawn at zoom 1 in the lower right of the view.
        mark = [(g["X"] + 820 + 20 * i, g["Y"] + 600 + (i % 2) * 10) for i in range(10)]
        xvfb.draw(mark)
        strokes(1, "the mark")
        before = ink_box(capture(env), *area)
        if before is None:
            raise Failure("the mark is not on screen")

        shift = (-300, -200)
        start = (g["X"] + 700, g["Y"] + 500)
        xvfb.xdotool("windowfocus", "--sync", window)
        xvfb.xdotool("mousemove", "--sync", *start)
        xvfb.xdotool("keydown", "space")
        try:
            time.sleep(REPEAT_DELAY_MS / 1000 + 0.2)  # well into the repeats
            xvfb.xdotool("mousedown", 1)
            steps = 20
            for i in range(1, steps + 1):
                time.sleep(0.03)
                xvfb.xdotool("mousemove", start[0] + shift[0] * i // steps,
                             start[1] + shift[1] * i // steps)
            time.sleep(0.05)
            xvfb.xdotool("mouseup", 1)
        finally:
            xvfb.xdotool("keyup", "space")
        expected = (before[0] + shift[0], before[1] + shift[1])

        def moved():
            box = ink_box(capture(env), *area)
            return box if box and abs(box[0] - expected[0]) <= 2 \
                and abs(box[1] - expected[1]) <= 2 else None
        try:
            wait_for("the view to follow the Space-drag", moved, 5)
        except Failure:
            os.makedirs(output_dir, exist_ok=True)
            capture(env).save_png(os.path.join(output_dir, "e2e-space-drag.png"))
            raise Failure("Space-drag: the mark is at %r, expected its corner at %r"
                          % (ink_box(capture(env), *area), expected))
        time.sleep(0.6)  # past the autosave a stroke would have caused
        strokes(1, "after the Space-drag")

        # 2. Zoom out to 10 %: the 4096-point board is 410 pixels wide, centred in grey.
        for _ in range(12):
            xvfb.press(window, "ctrl+minus")
        middle = (area[1] + area[3]) // 2

        def edge():
            return margin_and_board(capture(env), middle, area[0], area[2])
        margin, board_left = wait_for("the board at 10 %", edge, 5)
        outside = (margin - 40, middle)
        xvfb.draw([outside, (outside[0] - 30, middle + 20), (outside[0] - 60, middle + 40)])
        # A stroke on the board after it, so the recovery file is written after the press.
        xvfb.draw([(board_left + 150 + 10 * i, middle + 50 + (i % 2) * 5) for i in range(8)])
        board = strokes(2, "the press in the margin and a stroke on the board")
        for sample in board["strokes"][1]["samples"]:
            if sample["x"] < 1000:
                raise Failure("the margin press drew: a sample at x %r" % sample["x"])
        time.sleep(0.6)
        strokes(2, "a while after the stroke on the board")
    finally:
        end_app(app)
        xvfb.stop()
        shutil.rmtree(data_home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(script_main(__doc__, run))

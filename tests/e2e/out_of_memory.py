#!/usr/bin/env python3
"""A board whose image cannot be shown for want of memory still opens, paints and says why.

Usage: out_of_memory.py TAVLO_BINARY OUTPUT_DIR

The real binary runs under `prlimit --as`, a cap on its address space. The board holds a
stroke over a 5600 x 5600 image shown at its own size: its display bitmap takes 125 MB. A
control board, the same but for an image of 400 x 400, is opened first without a cap, and
the cap is set 64 MB above the most address space that run took: the control board opens
under it and shows its image, the board under test cannot have its bitmap. That board must
open without an abort, leave the image out (the paper shows), draw the stroke and say in the
status line that memory ran out; the process then quits normally on SIGTERM.

Every run has one malloc arena (MALLOC_ARENA_MAX=1): each thread's arena reserves 64 MB of
address space ahead, so how much room a cap leaves would otherwise depend on how many threads
happened to allocate first.
"""

import base64
import json
import os
import shutil
import signal
import struct
import sys
import tempfile
import zlib

from e2e_support import (Failure, XServer, _png_chunk, capture, end_app, expect_exit,
                         script_main, start_editor, wait_for)

HEADROOM = 64 << 20
OUT_OF_MEMORY = ("Memory ran out before this could be finished. Close other programs or "
                 "windows and try again.")
BLUE = (30, 90, 220)
STEP_WAIT = 60  # generous: the machine is shared


def flat_png(side, colour):
    """An 8-bit RGB PNG of one colour: small on disk, whatever its size in pixels."""
    row = b"\x00" + bytes(colour) * side
    compressor = zlib.compressobj(9)
    data = b"".join(compressor.compress(row) for _ in range(side)) + compressor.flush()
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header) + _png_chunk(b"IDAT", data)
            + _png_chunk(b"IEND", b""))


def write_board(path, image_side):
    stroke = {"tool": "Pen", "color": [0.0, 0.0, 0.0, 1.0], "width": 24, "angle": 0,
              "samples": [{"x": 40 + 20 * i, "y": 200, "pressure": 1.0} for i in range(31)]}
    image = {"id": "00000000-0000-4000-8000-000000000001",
             "png": base64.b64encode(flat_png(image_side, BLUE)).decode("ascii"),
             "x": 0, "y": 0, "width": 5600, "height": 5600}
    with open(path, "w") as f:
        json.dump({"version": 1, "strokes": [stroke], "grid": False, "dark": False,
                   "canvasWidth": 8192, "canvasHeight": 8192, "images": [image]}, f)


def read_layout(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def near(a, b, tolerance=24):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


class Run:
    """One start of the program on one board, capped or not, in an X server of its own."""

    def __init__(self, binary, home, board, cap=None):
        self.layout = os.path.join(home, "layout.json")
        self.x = XServer(os.path.join(home, "data"), {"TAVLO_DUMP_LAYOUT": self.layout,
                                                      "MALLOC_ARENA_MAX": "1"}).start()
        command = [binary, board]
        if cap:
            command = ["prlimit", "--as=%d" % cap, "--"] + command
        self.app, self.window, self.geometry = start_editor(self.x, command)

    def peak_bytes(self):
        with open("/proc/%d/status" % self.app.pid) as f:
            for line in f:
                if line.startswith("VmPeak:"):
                    return int(line.split()[1]) * 1024
        raise Failure("no VmPeak for the program")

    def status(self):
        layout = read_layout(self.layout)
        return layout.get("statusText") if layout else None

    def board_pixels(self):
        """(blue, dark, light) counts over the visible board, every 8th pixel."""
        layout = read_layout(self.layout)
        area = layout["board"]
        picture = capture(self.x.env, self.window)
        counts = [0, 0, 0]
        for y in range(area["y"] + 4, area["y"] + area["height"] - 4, 8):
            for x in range(area["x"] + 4, area["x"] + area["width"] - 4, 8):
                pixel = picture.at(x, y)
                if near(pixel, BLUE):
                    counts[0] += 1
                elif max(pixel) < 80:
                    counts[1] += 1
                elif min(pixel) > 200:
                    counts[2] += 1
        return counts

    def settled(self):
        """Waits until the board is shown and no decode is on its way: the status no longer
        says it is being opened, the board's stroke shows (the empty board at start has
        none), and two screenshots a moment apart agree."""
        wait_for("the board read",
                 lambda: self.status() and not self.status().startswith("Opening "), STEP_WAIT)
        last = None

        def same():
            nonlocal last
            now = self.board_pixels()
            agreed = now == last and now[1] > 0
            last = now
            return agreed and now

        return wait_for("the view to settle", same, STEP_WAIT)

    def stop(self):
        try:
            if self.app.poll() is None:
                self.app.send_signal(signal.SIGTERM)
                expect_exit(self.app, "SIGTERM", 20)
            elif self.app.returncode != 0:
                raise Failure("tavlo ended with %d under the cap" % self.app.returncode)
            output = self.app.stdout.read().decode(errors="replace")
            for sign in ("terminate called", "engine == 0", "bad_alloc"):
                if sign in output:
                    raise Failure("tavlo printed %r:\n%s" % (sign, output))
        finally:
            end_app(self.app)
            self.x.stop()


def built_with_a_sanitizer(binary):
    """The sanitizers reserve terabytes of address space up front: no cap can hold there."""
    with open(binary, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def run(binary, output_dir):
    binary = os.path.abspath(binary)
    if built_with_a_sanitizer(binary):
        print("skipped: a sanitizer build reserves more address space than any cap allows")
        return
    home = tempfile.mkdtemp(prefix="tavlo-e2e-memory-")
    try:
        control_board = os.path.join(home, "Control.tavlo")
        write_board(control_board, 400)
        large_board = os.path.join(home, "Large.tavlo")
        write_board(large_board, 5600)

        free = Run(binary, os.path.join(home, "free"), control_board)
        try:
            free.settled()
            cap = free.peak_bytes() + HEADROOM
        finally:
            free.stop()
        print("cap %d MB" % (cap >> 20))

        control = Run(binary, os.path.join(home, "control"), control_board, cap)
        try:
            blue, dark, _ = control.settled()
            if control.status() == OUT_OF_MEMORY or not blue or not dark:
                raise Failure("the control board is not shown whole under the cap: status %r, "
                              "%d blue and %d dark pixels" % (control.status(), blue, dark))
        finally:
            control.stop()

        large = Run(binary, os.path.join(home, "large"), large_board, cap)
        try:
            wait_for("the out-of-memory status",
                     lambda: large.status() == OUT_OF_MEMORY, STEP_WAIT)
            blue, dark, light = large.settled()
            print("board pixels: blue %d, dark %d, light %d" % (blue, dark, light))
            if blue:
                raise Failure("part of the image shows although it could not be made")
            if not dark or not light:
                raise Failure("the view did not paint the paper and the stroke")
            if large.status() != OUT_OF_MEMORY:
                raise Failure("the status line says %r" % large.status())
            capture(large.x.env, large.window).save_png(
                os.path.join(output_dir, "out_of_memory.png"))
        finally:
            large.stop()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(script_main(__doc__, run))

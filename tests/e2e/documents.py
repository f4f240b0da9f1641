#!/usr/bin/env python3
"""Pastes a picture from the real X clipboard, moves it with the mouse, saves the board and
exports it through the real file dialogs, then checks the files the program wrote.

Usage: documents.py TAVLO_BINARY OUTPUT_DIR

Each step waits for what it should cause (the autosave, a dialog, a file) with a deadline, so
a slow machine makes the run slower, not flaky.
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from e2e_support import (Failure, XServer, end_app, expect_exit, read_png, script_main, start_app,
                         wait_for)

PICTURE = (240, 160)
PICTURE_COLOUR = (200, 40, 40)
DRAG = (300, 200)  # more than the picture's size, so old and new frames do not overlap
STEP_WAIT = 60  # generous: the sanitizer build renders a 4096² export several times slower


def png_bytes(width, height, colour):
    """A plain RGB PNG of one colour."""
    row = b"\x00" + bytes(colour) * width
    raw = row * height

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise Failure("not a PNG")
    return struct.unpack(">II", data[16:24])


def decode_png(data):
    """Inflates every IDAT and checks that the rows fill the image exactly: a truncated or
    corrupt file fails here. Returns (width, height)."""
    width, height = png_size(data)
    depth, colour_type = data[24], data[25]
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(colour_type)
    if depth != 8 or channels is None:
        raise Failure("unexpected PNG format: depth %d, colour type %d" % (depth, colour_type))
    idat = b""
    offset = 8
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if zlib.crc32(kind + body) & 0xffffffff != struct.unpack(
                ">I", data[offset + 8 + length:offset + 12 + length])[0]:
            raise Failure("PNG chunk %r has a bad checksum" % kind)
        if kind == b"IDAT":
            idat += body
        offset += 12 + length
        if kind == b"IEND":
            break
    pixels = zlib.decompress(idat)
    if len(pixels) != height * (1 + width * channels):
        raise Failure("PNG holds %d bytes of rows, expected %d"
                      % (len(pixels), height * (1 + width * channels)))
    return width, height


def pixel(path, x, y):
    """The RGB of one pixel, through a decoder independent of the program's."""
    return read_png(path, rows=y + 1).at(x, y)


class Run:
    def __init__(self, binary, output_dir):
        self.binary = binary
        self.output_dir = output_dir
        self.home = tempfile.mkdtemp(prefix="tavlo-docs-")
        self.work = os.path.join(self.home, "work")
        os.makedirs(self.work)
        self.layout_path = os.path.join(self.home, "layout.json")
        self.recovery = os.path.join(self.home, "Tavlo", "Recovery.tavlo")
        self.x = XServer(self.home, {"TAVLO_DUMP_LAYOUT": self.layout_path})
        self.app = None
        self.window = None

    def key(self, keys):
        self.x.press(self.window, keys)

    def recovered_images(self):
        try:
            with open(self.recovery, "rb") as f:
                return json.load(f).get("images") or []
        except (OSError, ValueError):
            return None

    def board_centre(self):
        """The middle of the board view on the screen."""
        with open(self.layout_path) as f:
            board = json.load(f)["board"]
        g = self.x.geometry(self.window)
        return (g["X"] + board["x"] + board["width"] // 2,
                g["Y"] + board["y"] + board["height"] // 2)

    def drag(self, start, delta, steps=12):
        self.x.xdotool("mousemove", "--sync", *start)
        self.x.xdotool("mousedown", 1)
        for i in range(1, steps + 1):
            self.x.xdotool("mousemove", "--sync", start[0] + delta[0] * i // steps,
                           start[1] + delta[1] * i // steps)
        self.x.xdotool("mouseup", 1)

    def file_dialog(self, path):
        """Waits for the file dialog the last command opened, types `path` into its name
        field and confirms; returns once the dialog is gone."""
        def find():
            for window in self.x.windows_of(self.app.pid):
                if window != self.window and self.x.geometry(window)["WIDTH"] > 200:
                    return window
            return None

        dialog = wait_for("the file dialog", find, STEP_WAIT)
        self.x.press(dialog, "ctrl+a")
        self.x.xdotool("type", "--delay", "20", path)
        self.x.xdotool("key", "Return")
        wait_for("the file dialog to close", lambda: find() is None, STEP_WAIT)

    def run(self):
        self.x.start()
        self.app, self.window = start_app(self.x, [self.binary])
        wait_for("the layout file", lambda: os.path.exists(self.layout_path), STEP_WAIT)

        # A picture on the real clipboard; xclip keeps serving it from the background.
        picture = os.path.join(self.home, "picture.png")
        with open(picture, "wb") as f:
            f.write(png_bytes(*PICTURE, PICTURE_COLOUR))
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", picture],
                       env=self.x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=20, check=True)
        wait_for("the clipboard to offer the PNG", lambda: "image/png" in subprocess.run(
            ["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], env=self.x.env,
            capture_output=True, text=True, timeout=20).stdout, STEP_WAIT)

        self.key("ctrl+v")
        images = wait_for("the pasted picture in the recovery file",
                          lambda: self.recovered_images(), STEP_WAIT)
        if len(images) != 1:
            raise Failure("expected one pasted image, found %d" % len(images))
        pasted = images[0]
        if (pasted["width"], pasted["height"]) != PICTURE:
            raise Failure("pasted at %sx%s, expected its own size %s"
                          % (pasted["width"], pasted["height"], PICTURE))

        # Paste switched to the Select tool and centred the picture in the view, so the
        # middle of the view lies on it.
        self.drag(self.board_centre(), DRAG)
        moved = (pasted["x"] + DRAG[0], pasted["y"] + DRAG[1])

        def drag_saved():
            now = self.recovered_images()
            return now and abs(now[0]["x"] - moved[0]) < 1e-6 and abs(now[0]["y"] - moved[1]) < 1e-6
        try:
            wait_for("the moved picture in the recovery file", drag_saved, STEP_WAIT)
        except Failure:
            raise Failure("picture at %s after the drag, expected %s"
                          % (self.recovered_images(), moved))

        board_path = os.path.join(self.work, "Sketch.tavlo")
        self.key("ctrl+s")
        self.file_dialog(board_path)
        wait_for("the saved board", lambda: os.path.exists(board_path), STEP_WAIT)

        png_path = os.path.join(self.work, "Exported picture.png")
        self.key("ctrl+shift+e")
        self.file_dialog(png_path)
        wait_for("the exported PNG", lambda: os.path.exists(png_path), STEP_WAIT)

        self.key("ctrl+q")
        expect_exit(self.app, "Ctrl+Q", STEP_WAIT)

        self.check_board(board_path, moved)
        self.check_png(png_path, moved)

    def check_board(self, path, moved):
        check = subprocess.run([self.binary, "check", path], capture_output=True, text=True,
                               timeout=60)
        if check.returncode != 0 or check.stdout != path + ": ok\n":
            raise Failure("tavlo check: %r (exit %d)" % (check.stdout, check.returncode))
        with open(path, "rb") as f:
            board = json.load(f)
        images = board.get("images") or []
        if len(images) != 1:
            raise Failure("saved board holds %d images" % len(images))
        image = images[0]
        frame = (image["x"], image["y"], image["width"], image["height"])
        if frame != (moved[0], moved[1]) + PICTURE:
            raise Failure("saved frame %s, expected %s" % (frame, (moved[0], moved[1]) + PICTURE))
        if png_size(base64.b64decode(image["png"])) != PICTURE:
            raise Failure("saved picture is not %dx%d" % PICTURE)

    def check_png(self, path, moved):
        with open(path, "rb") as f:
            data = f.read()
        size = decode_png(data)
        if size != (4096, 4096):
            raise Failure("exported PNG is %dx%d, expected 4096x4096" % size)
        shutil.copy(path, os.path.join(self.output_dir, "e2e-documents.png"))
        inside = (int(moved[0] + PICTURE[0] / 2), int(moved[1] + PICTURE[1] / 2))
        if pixel(path, *inside) != PICTURE_COLOUR:
            raise Failure("exported PNG shows %s inside the moved picture"
                          % (pixel(path, *inside),))
        before = (int(moved[0] - DRAG[0] + PICTURE[0] / 2), int(moved[1] - DRAG[1] + 3))
        if pixel(path, *before) == PICTURE_COLOUR:
            raise Failure("exported PNG still shows the picture where it was pasted")

    def stop(self):
        end_app(self.app)
        self.x.stop()
        shutil.rmtree(self.home, ignore_errors=True)


def run(binary, output_dir):
    os.makedirs(output_dir, exist_ok=True)
    documents = Run(binary, output_dir)
    try:
        documents.run()
    finally:
        documents.stop()


if __name__ == "__main__":
    sys.exit(script_main(__doc__, run))

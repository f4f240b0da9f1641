"""What every end-to-end script needs: an X server of its own, xdotool, and waiting for a
condition with a deadline instead of sleeping a fixed time (the machine is shared, so any
step may take several times longer than usual)."""

import json
import operator
import os
import struct
import subprocess
import sys
import time
import zlib
from itertools import accumulate

TITLE = "tavlo-mark"
WINDOW_SIZE = (1280, 840)


class Failure(Exception):
    pass


def wait_for(what, predicate, timeout):
    """Polls `predicate` until it returns something true, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def read_board(path):
    """The board in `path`, or None while it is missing or only partly written."""
    try:
        with open(path, "rb") as f:
            return json.loads(f.read())
    except (OSError, ValueError):
        return None


class XServer:
    """An Xvfb of 1600x1000x24 and the environment that points a program at it, with its
    own XDG data home (so the recovery file is the test's own)."""

    def __init__(self, data_home, extra_env=None):
        self.data_home = data_home
        self.extra_env = extra_env or {}
        self.display = None
        self.process = None
        self.env = None

    def start(self):
        # A display whose socket vanishes under it (another server tearing down the same
        # number) is started again rather than failing the run.
        for _ in range(3):
            self._start_once()
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env,
                                       capture_output=True, timeout=10)
                if probe.returncode == 0:
                    return self
                time.sleep(0.1)
            self.process.kill()
            self.process.wait()
        raise Failure("no usable X display")

    def _start_once(self):
        # Xvfb picks a free display itself and writes its number once it accepts clients,
        # so parallel test runs never race for a display number.
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
             "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            raise Failure("Xvfb did not start")
        self.display = ":" + number.strip().decode()
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": self.display,
            "XDG_DATA_HOME": self.data_home,
            "QT_QPA_PLATFORM": "xcb",
            "XDG_RUNTIME_DIR": self.data_home,
        })
        self.env.update(self.extra_env)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.env.pop("XAUTHORITY", None)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def xdotool(self, *args):
        result = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                                capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)), result.stderr))
        return result.stdout

    def visible_windows(self, name=TITLE):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                                env=self.env, capture_output=True, text=True, timeout=20)
        return result.stdout.split()

    def windows_of(self, pid):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                env=self.env, capture_output=True, text=True, timeout=20)
        return result.stdout.split()

    def press(self, window, keys):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", "--clearmodifiers", keys)

    def draw(self, points, pause=0.02):
        """A mouse stroke through `points` (screen coordinates). The pause between moves is
        the speed of a hand, not a wait for anything: moves sent all at once reach the
        program as one, and a stroke is checked for its samples."""
        self.xdotool("mousemove", "--sync", *points[0])
        self.xdotool("mousedown", 1)
        for x, y in points[1:]:
            time.sleep(pause)
            self.xdotool("mousemove", x, y)
        time.sleep(pause)
        self.xdotool("mouseup", 1)

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values


def start_app(server, command, attempts=3):
    """Starts the program and returns (process, window id) once its window is visible.

    A display that vanished between the server's probe and the program's start (another
    run's server tearing down under it) gets a fresh server and another attempt."""
    for attempt in range(attempts):
        app = subprocess.Popen(command, env=server.env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)

        def find():
            if app.poll() is not None:
                return "exited"
            ids = server.visible_windows()
            return ids[0] if ids else None

        window = wait_for("the window", find, 30)
        if window != "exited":
            return app, window
        output = app.stdout.read().decode(errors="replace")
        if "could not connect to display" not in output or attempt + 1 == attempts:
            raise Failure("tavlo exited at start with %s: %s" % (app.returncode, output))
        server.stop()
        server.start()
    raise Failure("no display the program could reach")


def start_editor(server, command, timeout=20):
    """Starts the program and returns (process, window id, geometry) once its window has its
    final size, focused. Input is safe from then on: X delivers the map and configure events
    before any pointer event sent after them."""
    app, window = start_app(server, command)

    def sized():
        geometry = server.geometry(window)
        return geometry if (geometry["WIDTH"], geometry["HEIGHT"]) == WINDOW_SIZE else None

    try:
        geometry = wait_for("the window's size", sized, timeout)
    except Failure:
        g = server.geometry(window)
        end_app(app)
        raise Failure("window is %dx%d, expected %dx%d" % (g["WIDTH"], g["HEIGHT"], *WINDOW_SIZE))
    server.xdotool("windowfocus", "--sync", window)
    return app, window, geometry


def expect_exit(app, what, timeout, code=0):
    """Waits for the program to exit with `code`; one that does not exit in time is killed."""
    try:
        result = app.wait(timeout)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()
        raise Failure("%s: tavlo did not exit" % what)
    if result != code:
        raise Failure("%s: tavlo exited with %d, expected %d" % (what, result, code))


def script_main(doc, run):
    """The command line every script shares, `script.py TAVLO_BINARY OUTPUT_DIR`: runs
    run(binary, output_dir) and prints ok or what failed. Returns the exit status."""
    if len(sys.argv) != 3:
        print(doc)
        return 2
    try:
        run(sys.argv[1], sys.argv[2])
    except Failure as failure:
        print("FAIL:", failure)
        return 1
    print("ok")
    return 0


def end_app(app, timeout=10):
    if app and app.poll() is None:
        app.terminate()
        try:
            app.wait(timeout)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()


class Picture:
    """RGB pixels, 8 bits a channel, row after row."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def at(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.rgb[offset:offset + 3])

    def save_png(self, path):
        stride = 3 * self.width
        raw = b"".join(b"\x00" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + _png_chunk(b"IHDR", header)
                    + _png_chunk(b"IDAT", zlib.compress(raw, 1)) + _png_chunk(b"IEND", b""))


def _png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))


def capture(env, window="root"):
    """A screenshot of `window` (an X window id, or the whole screen) as a Picture, taken
    with xwd (Debian x11-apps) and decoded here, so no image toolkit is needed."""
    target = ["-root"] if window == "root" else ["-id", str(window)]
    dump = subprocess.run(["xwd", "-silent"] + target, env=env, capture_output=True, timeout=30)
    if dump.returncode != 0:
        raise Failure("xwd failed: %s" % dump.stderr.decode(errors="replace"))
    return decode_xwd(dump.stdout)


def decode_xwd(data):
    """Decodes a true-colour XWD dump of 24 or 32 bits a pixel (what Xvfb at depth 24 gives)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, pixmap_format = fields[0], fields[2]
    width, height, byte_order = fields[4], fields[5], fields[7]
    bits_per_pixel, bytes_per_line, visual_class = fields[11], fields[12], fields[13]
    masks, ncolors = fields[14:17], fields[19]
    if pixmap_format != 2 or visual_class not in (4, 5) or bits_per_pixel not in (24, 32):
        raise Failure("unexpected xwd format: %d bits, visual %d" % (bits_per_pixel, visual_class))
    step = bits_per_pixel // 8
    # Each mask names one whole byte of the pixel; find that byte's place in memory order.
    places = []
    for mask in masks:
        if mask not in (0xff, 0xff00, 0xff0000, 0xff000000):
            raise Failure("unexpected xwd channel mask %#x" % mask)
        significance = (mask.bit_length() - 1) // 8
        places.append(significance if byte_order == 0 else step - 1 - significance)
    start = header_size + 12 * ncolors
    rows = b"".join(data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
                    for y in range(height))
    if len(rows) != width * height * step:
        raise Failure("xwd dump is truncated")
    rgb = bytearray(width * height * 3)
    for channel, place in enumerate(places):
        rgb[channel::3] = rows[place::step]
    return Picture(width, height, bytes(rgb))


def read_png(path, rows=None):
    """Decodes an 8-bit, non-interlaced grey, RGB or RGBA PNG into a Picture (alpha dropped).
    With `rows`, only the first `rows` rows are decoded: a 4096-square export is large for
    pure Python."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise Failure("%s is not a PNG" % path)
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    channels = {0: 1, 2: 3, 6: 4}.get(colour_type)
    if depth != 8 or channels is None or interlace:
        raise Failure("unexpected PNG format: depth %d, colour type %d" % (depth, colour_type))
    rows = height if rows is None else min(rows, height)
    inflater = zlib.decompressobj()
    stride = width * channels
    need = rows * (stride + 1)
    raw = b""
    offset = 8
    while offset < len(data) and len(raw) < need:
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        if kind == b"IDAT":
            raw += inflater.decompress(data[offset + 8:offset + 8 + length], need - len(raw))
            while inflater.unconsumed_tail and len(raw) < need:
                raw += inflater.decompress(inflater.unconsumed_tail, need - len(raw))
        offset += 12 + length
    if len(raw) < need:
        raise Failure("%s holds fewer rows than it says" % path)
    byte = (255).__and__
    previous = bytes(stride)
    rgb = bytearray()
    for y in range(rows):
        kind, line = raw[y * (stride + 1)], raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)]
        if kind == 0:
            row = line
        elif kind == 1:
            row = bytearray(stride)
            for c in range(channels):
                row[c::channels] = bytes(map(byte, accumulate(line[c::channels])))
        elif kind == 2:
            row = bytes(map(byte, map(operator.add, line, previous)))
        elif kind in (3, 4):
            row = bytearray(stride)
            for i in range(stride):
                left = row[i - channels] if i >= channels else 0
                up = previous[i]
                if kind == 3:
                    row[i] = (line[i] + (left + up) // 2) & 255
                    continue
                corner = previous[i - channels] if i >= channels else 0
                estimate = left + up - corner
                pa, pb, pc = abs(estimate - left), abs(estimate - up), abs(estimate - corner)
                nearest = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[i] = (line[i] + nearest) & 255
        else:
            raise Failure("%s row %d has filter %d" % (path, y, kind))
        previous = bytes(row)
        if channels == 1:
            rgb += bytes(b for v in row for b in (v, v, v))
        elif channels == 3:
            rgb += row
        else:
            pixels = bytearray(width * 3)
            for c in range(3):
                pixels[c::3] = row[c::4]
            rgb += pixels
    return Picture(width, rows, bytes(rgb))

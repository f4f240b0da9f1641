"""What every end-to-end script needs: an X server of its own, xdotool, and waiting for a
condition with a deadline instead of sleeping a fixed time (the machine is shared, so any
step may take several times longer than usual)."""

import os
import subprocess
import time

TITLE = "tavlo-mark"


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


def end_app(app, timeout=10):
    if app and app.poll() is None:
        app.terminate()
        try:
            app.wait(timeout)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()

#!/usr/bin/env python3
"""The real program under a headless Wayland compositor (weston): it starts, its window's
app_id is the desktop entry's name (so docks match it to the launcher), and SIGTERM quits it
through the usual path, which writes the recovery file.

Usage: wayland_smoke.py TAVLO_BINARY OUTPUT_DIR"""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from e2e_support import Failure, script_main, wait_for

SOCKET = "tavlo-wayland"


def start_weston(runtime):
    log = open(os.path.join(runtime, "weston.log"), "wb")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"):
        env.pop(name, None)
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--socket=" + SOCKET,
                               "--idle-time=0", "--no-config"],
                              env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_for("weston's socket",
                 lambda: weston.poll() is not None
                 or os.path.exists(os.path.join(runtime, SOCKET)), 30)
    except Failure:
        weston.kill()
        raise
    if weston.poll() is not None:
        log.close()
        with open(os.path.join(runtime, "weston.log"), errors="replace") as f:
            raise Failure("weston did not start: " + f.read()[-2000:])
    return weston


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def run(binary, output_dir):
    if not shutil.which("weston"):
        raise Failure("weston is not installed (tools/setup.sh installs it)")
    with tempfile.TemporaryDirectory(prefix="tavlo-wayland-") as scratch:
        runtime = os.path.join(scratch, "runtime")
        data = os.path.join(scratch, "data")
        os.mkdir(runtime, 0o700)
        os.mkdir(data)
        weston = start_weston(runtime)
        app = None
        protocol = os.path.join(scratch, "protocol.log")
        try:
            env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=data,
                       WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland", WAYLAND_DEBUG="1")
            env.pop("DISPLAY", None)
            with open(protocol, "wb") as log:
                app = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)

            def read_log():
                with open(protocol, errors="replace") as f:
                    return f.read()

            # Shown: the toplevel got its app_id and a buffer was attached to a surface after.
            def shown():
                if app.poll() is not None:
                    raise Failure("tavlo exited with %d: %s" % (app.returncode, read_log()[-2000:]))
                text = read_log()
                named = re.search(r"xdg_toplevel@\d+\.set_app_id\(\"([^\"]*)\"\)", text)
                return named and "wl_surface" in text[named.end():] and re.search(
                    r"wl_surface@\d+\.attach\(", text[named.end():]) and named
            named = wait_for("the window on the compositor", shown, 60)
            if named.group(1) != "tavlo-mark":
                raise Failure("app_id is %r, not the desktop entry's tavlo-mark" % named.group(1))

            # The window is up but the recovery file is not yet written: quitting writes it.
            recovery = os.path.join(data, "Tavlo", "Recovery.tavlo")
            app.send_signal(signal.SIGTERM)
            try:
                code = app.wait(30)
            except subprocess.TimeoutExpired:
                raise Failure("tavlo did not quit on SIGTERM")
            if code != 0:
                raise Failure("tavlo exited with %d on SIGTERM" % code)
            if not os.path.isfile(recovery):
                raise Failure("no recovery file after SIGTERM")
            with open(recovery) as f:
                board = json.load(f)
            if "version" not in board:
                raise Failure("the recovery file is not a board: %r" % list(board)[:5])
        finally:
            if app:
                stop(app)
            stop(weston)


if __name__ == "__main__":
    import sys
    sys.exit(script_main(__doc__, run))

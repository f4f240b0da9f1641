#!/usr/bin/env python3
"""Starts the real tavlo twice under Xvfb and checks that there is only ever one editor of
the recovery file.

Usage: single_instance.py TAVLO_BINARY OUTPUT_DIR

A second start hands its board to the running window and exits 0, with or without a file,
clean or dirty (then the save question comes up). With the first instance stopped, the
newcomer alerts, exits 1 and leaves the recovery folder alone, whichever of the two quits
first, and the headless commands run as usual. A socket left by a killed instance does not keep the next one from starting.
"""

import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from e2e_support import (Failure, XServer, end_app, expect_exit, script_main, start_editor,
                         wait_for)

STEP_WAIT = 15.0  # generous: the machine is shared


def stroke(x0, y0):
    return {"tool": "Pen", "color": [0, 0, 0, 1], "width": 4, "angle": 40,
            "samples": [{"x": x0 + 40 * i, "y": y0 + (i % 2) * 30, "pressure": 1}
                        for i in range(6)]}


def board(strokes):
    return {"version": 1, "strokes": strokes, "grid": False, "dark": False,
            "canvasWidth": 4096, "canvasHeight": 4096}


class Session:
    def __init__(self, binary):
        self.binary = os.path.abspath(binary)
        self.home = tempfile.mkdtemp(prefix="tavlo-e2e-instance-")
        self.folder = os.path.join(self.home, "Tavlo")
        self.recovery = os.path.join(self.folder, "Recovery.tavlo")
        self.boards = os.path.join(self.home, "boards")
        os.makedirs(self.boards)
        self.x = None
        self.app = None
        self.window = None

    # --- the program ----------------------------------------------------------------
    def start_first(self):
        self.app, self.window, _ = start_editor(self.x, [self.binary], STEP_WAIT)

    def newcomer(self, *args):
        """Starts a second tavlo from the boards folder, so a file name is relative."""
        return subprocess.Popen([self.binary] + list(args), env=self.x.env, cwd=self.boards,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def hand_over(self, *args):
        started = time.monotonic()
        process = self.newcomer(*args)
        try:
            code = process.wait(STEP_WAIT)
        except subprocess.TimeoutExpired:
            process.kill()
            raise Failure("the second start with %r did not exit" % (args,))
        elapsed = time.monotonic() - started
        if code != 0:
            output = process.stdout.read().decode(errors="replace")
            raise Failure("the second start with %r exited %d: %s" % (args, code, output))
        print("hand-over %r: exit 0 after %.2f s" % (args, elapsed))

    def expect_one_window(self, what):
        """The newcomers have exited; the first instance shows its one window only."""
        windows = self.x.windows_of(self.app.pid)
        if windows != [self.window]:
            raise Failure("%s: visible windows %r, expected only %s" % (what, windows, self.window))

    def draw(self):
        g = self.x.geometry(self.window)
        x, y = g["X"] + 600, g["Y"] + 400
        self.x.draw([(x + 25 * i, y + (i % 2) * 20) for i in range(8)])

    def quit_first(self):
        self.app.send_signal(signal.SIGTERM)
        expect_exit(self.app, "the first instance", STEP_WAIT)

    # --- the recovery folder --------------------------------------------------------
    def write_board(self, name, strokes):
        path = os.path.join(self.boards, name)
        with open(path, "w") as f:
            json.dump(board(strokes), f)
        return path

    def recovery_strokes(self):
        try:
            with open(self.recovery, "rb") as f:
                return len(json.loads(f.read())["strokes"])
        except (OSError, ValueError):
            return None

    def wait_strokes(self, count, what):
        try:
            wait_for(what, lambda: self.recovery_strokes() == count, STEP_WAIT)
        except Failure:
            raise Failure("%s: expected %d strokes in the recovery file, found %r"
                          % (what, count, self.recovery_strokes()))

    def folder_state(self):
        """Every name in the recovery folder with its bytes and modification time."""
        state = {}
        for name in sorted(os.listdir(self.folder)):
            path = os.path.join(self.folder, name)
            with open(path, "rb") as f:
                state[name] = (f.read(), os.stat(path).st_mtime_ns)
        return state

    def stop(self):
        end_app(self.app)
        if self.x:
            self.x.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    # --- a stopped first instance ---------------------------------------------------
    def stopped_newcomer(self, first_quits_first):
        """SIGSTOPs the first instance, starts a newcomer and checks its alert; then the two
        quit in the given order and the recovery folder holds only the first one's writes."""
        self.app.send_signal(signal.SIGSTOP)
        try:
            before = self.folder_state()
            newcomer = self.newcomer(self.write_board("late.tavlo", [stroke(50, 50)]))
            alert = wait_for("the newcomer's alert", lambda: self.x.windows_of(newcomer.pid),
                             STEP_WAIT + 10)[0]
            if newcomer.poll() is not None:
                raise Failure("the newcomer exited %d instead of alerting" % newcomer.returncode)
            if self.folder_state() != before:
                raise Failure("the newcomer touched the recovery folder")
            # The headless commands never knock: they would wait for the stopped editor.
            for args in (["--version"], ["check", "late.tavlo"]):
                result = subprocess.run([self.binary] + args, env=self.x.env, cwd=self.boards,
                                        capture_output=True, timeout=STEP_WAIT)
                if result.returncode != 0:
                    raise Failure("tavlo %s exited %d" % (" ".join(args), result.returncode))
        finally:
            if first_quits_first:
                self.app.send_signal(signal.SIGCONT)
        if first_quits_first:
            self.quit_first()
            after_first = self.folder_state()
            self.x.press(alert, "Return")
        else:
            self.x.press(alert, "Return")
        expect_exit(newcomer, "the newcomer after its alert", STEP_WAIT, code=1)
        if first_quits_first:
            if self.folder_state() != after_first:
                raise Failure("the newcomer changed the recovery folder after the first quit")
        else:
            if self.folder_state() != before:
                raise Failure("the newcomer touched the recovery folder")
            self.app.send_signal(signal.SIGCONT)


def run(binary, _output_dir):
    s = Session(binary)
    try:
        s.x = XServer(s.home).start()
        s.start_first()

        # Come to the front only, then a board handed over to a clean window opens at once.
        s.hand_over()
        s.expect_one_window("after a second start without a file")
        s.write_board("two.tavlo", [stroke(100, 100), stroke(100, 300)])
        s.hand_over("two.tavlo")
        s.wait_strokes(2, "the handed-over board")
        s.expect_one_window("after a hand-over")

        # Dirty: the hand-over goes through Open's save question; Cancel keeps the board.
        s.draw()
        s.wait_strokes(3, "the stroke drawn after opening")
        s.write_board("one.tavlo", [stroke(200, 200)])
        s.hand_over("one.tavlo")
        question = wait_for("the save question",
                            lambda: [w for w in s.x.windows_of(s.app.pid) if w != s.window],
                            STEP_WAIT)[0]
        s.x.press(question, "Escape")
        wait_for("the question to close", lambda: s.x.windows_of(s.app.pid) == [s.window],
                 STEP_WAIT)
        if s.recovery_strokes() != 3:
            raise Failure("a cancelled hand-over changed the board: %r strokes"
                          % s.recovery_strokes())

        # The first instance stopped: the newcomer alerts and exits 1 either way round.
        s.stopped_newcomer(first_quits_first=False)
        s.draw()
        s.wait_strokes(4, "a stroke after the stopped newcomer")
        s.stopped_newcomer(first_quits_first=True)
        if s.recovery_strokes() != 4:
            raise Failure("after both quit: %r strokes, expected 4" % s.recovery_strokes())

        # A crash leaves the socket behind; the next start is the editor all the same.
        s.start_first()
        s.app.send_signal(signal.SIGKILL)
        s.app.wait(STEP_WAIT)
        sockets = glob.glob(os.path.join(s.home, "tavlo-mark-*"))
        if not sockets:
            raise Failure("no socket left behind by the killed instance")
        s.start_first()
        s.expect_one_window("after a start over a stale socket")
        s.hand_over()
        s.expect_one_window("after a hand-over to the restarted instance")
        s.quit_first()
        if s.recovery_strokes() != 4:
            raise Failure("after the restart: %r strokes, expected 4" % s.recovery_strokes())
        leftovers = [n for n in os.listdir(s.folder) if n not in ("Recovery.tavlo",
                                                                  "Recovery.tavlo.lock")]
        if leftovers:
            raise Failure("left in the recovery folder: %r" % leftovers)
    finally:
        s.stop()


if __name__ == "__main__":
    sys.exit(script_main(__doc__, run))

#!/usr/bin/env python3
"""A quit nobody can answer while the recovery file cannot be written keeps the board.

Usage: failed_flush.py TAVLO_BINARY OUTPUT_DIR

The real binary runs with a preloaded library that fails every fsync of the recovery
file's temporaries with EIO (TAVLO_FAILING_FILES names it), so neither autosave nor the
write at quit can replace the file. A stroke, then SIGTERM as at logout: the process must
end within a few seconds, with the board kept elsewhere. The next start, with the disk
mended, recovers that board: one more stroke and its autosave holds both.
"""

import glob
import os
import shutil
import signal
import sys
import tempfile
import time

from e2e_support import (Failure, XServer, expect_exit, read_board, script_main, start_editor,
                         wait_for)

ZIGZAG = [(0.1, 0.2), (0.2, 0.3), (0.3, 0.2), (0.4, 0.3), (0.5, 0.2)]
LINE = [(0.2, 0.85), (0.35, 0.85), (0.5, 0.86), (0.65, 0.85), (0.8, 0.84)]


def run(binary, output_dir):
    shim = os.environ.get("TAVLO_FAILING_FILES")
    if not shim or not os.path.exists(shim):
        raise Failure("TAVLO_FAILING_FILES does not name the fault library")
    home = tempfile.mkdtemp(prefix="tavlo-e2e-flush-")
    state = os.path.join(home, "state")
    recovery = os.path.join(home, "Tavlo", "Recovery.tavlo")
    server = XServer(home, {"XDG_STATE_HOME": state}).start()
    app = None
    try:
        failing = ["env", "LD_PRELOAD=" + shim, "TAVLO_FAIL_SYNC_FOR=Recovery.tavlo",
                   # Added to the run's own options (leak checking off), not in their place.
                   "ASAN_OPTIONS=" + ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                            "verify_asan_link_order=0"])),
                   binary]
        app, window, geometry = start_editor(server, failing)

        def board_point(fx, fy):
            return geometry["X"] + int(360 + fx * 760), geometry["Y"] + int(140 + fy * 560)

        server.draw([board_point(*p) for p in ZIGZAG])
        time.sleep(1.0)  # the autosave is due and fails
        if read_board(recovery) is not None:
            raise Failure("the recovery file was written despite the fault")

        started = time.monotonic()
        app.send_signal(signal.SIGTERM)
        expect_exit(app, "SIGTERM with the recovery write failing", 5)
        print("ended %.2f s after SIGTERM" % (time.monotonic() - started))
        kept = glob.glob(os.path.join(state, "tavlo-mark", "Recovery-*.tavlo"))
        if len(kept) != 1:
            raise Failure("expected one kept board in %s, found %r" % (state, kept))
        board = read_board(kept[0])
        if board is None or len(board["strokes"]) != 1:
            raise Failure("the kept board does not hold the stroke: %r" % board)
        if os.stat(os.path.dirname(kept[0])).st_mode & 0o077:
            raise Failure("the folder of the kept board is open to others")

        # The next start, without the fault, continues with the kept board.
        app, window, geometry = start_editor(server, [binary])
        server.draw([board_point(*p) for p in LINE])

        def both():
            board = read_board(recovery)
            return board if board and len(board["strokes"]) == 2 else None

        wait_for("the recovered stroke and the new one in the recovery file", both, 5)
        app.send_signal(signal.SIGTERM)
        expect_exit(app, "SIGTERM after recovery", 10)
        if glob.glob(os.path.join(state, "tavlo-mark", "Recovery-*.tavlo")):
            raise Failure("the kept board outlived a quit that wrote the recovery file")
    finally:
        if app and app.poll() is None:
            app.kill()
            app.wait()
        server.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(script_main(__doc__, run))

#!/usr/bin/env python3
"""Shows the real tavlo window under Xvfb, saves a screenshot and checks the layout.

Usage: chrome_screenshot.py TAVLO_BINARY OUTPUT_DIR

The program writes the rectangles of its areas (window coordinates) to the file named by
TAVLO_DUMP_LAYOUT; the check reads them and the screenshot's pixels: the header across
the top, the sidebar column exactly 224 wide on the left, the status bar along the bottom
and the board filling the rest, each area in its own colour.
"""

import json
import os
import shutil
import sys
import tempfile
import time

from e2e_support import Failure, XServer, capture, end_app, start_app, wait_for


def near(actual, expected, tolerance):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


def main():
    binary, output_dir = sys.argv[1], sys.argv[2]
    os.makedirs(output_dir, exist_ok=True)
    home = tempfile.mkdtemp(prefix="tavlo-chrome-")
    layout_path = os.path.join(home, "layout.json")
    xvfb = app = None
    try:
        xvfb = XServer(home, {"TAVLO_DUMP_LAYOUT": layout_path}).start()
        app, window = start_app(xvfb, [binary])
        env = xvfb.env
        wait_for("the layout file", lambda: os.path.exists(layout_path), 10)
        # The last resize and the first paint may come late on a loaded machine: look again
        # until everything is in place or the deadline passes.
        def inspect():
            with open(layout_path) as f:
                layout = json.load(f)

            screen = capture(env, window)
            png = os.path.join(output_dir, "chrome_window.png")
            screen.save_png(png)

            problems = []

            def expect(condition, message):
                if not condition:
                    problems.append(message)

            win, content = layout["window"], layout["content"]
            header, sidebar = layout["header"], layout["sidebar"]
            board, status = layout["board"], layout["statusBar"]
            expect((win["width"], win["height"]) == (1280, 840),
                   "window is %dx%d" % (win["width"], win["height"]))
            expect((screen.width, screen.height) == (1280, 840),
                   "screenshot is %dx%d" % (screen.width, screen.height))
            right, bottom = win["width"], win["height"]
            expect(header["x"] == 0 and header["y"] == content["y"] and header["width"] == right,
                   "header does not span the top: %s" % header)
            expect(sidebar["width"] == 224, "sidebar is %d wide" % sidebar["width"])
            expect(sidebar["x"] == 0 and sidebar["y"] == header["y"] + header["height"] + 1,
                   "sidebar is not under the header on the left: %s" % sidebar)
            expect(board["x"] == 225 and board["x"] + board["width"] == right,
                   "board does not fill the width right of the sidebar: %s" % board)
            expect(board["y"] == sidebar["y"] and board["height"] == sidebar["height"],
                   "board and sidebar differ in height: %s %s" % (board, sidebar))
            expect(status["x"] == 0 and status["width"] == right
                   and status["y"] + status["height"] == bottom
                   and status["y"] == board["y"] + board["height"] + 1,
                   "status bar is not along the bottom: %s" % status)

            # Each area shows its own colour on an empty spot.
            header_spot = (header["x"] + header["width"] // 2, header["y"] + 3)
            sidebar_spot = (sidebar["x"] + 3, sidebar["y"] + sidebar["height"] - 3)
            status_spot = (status["x"] + status["width"] // 2, status["y"] + 2)
            expect(near(screen.at(*header_spot), (9, 9, 10), 3),
                   "header colour %s" % (screen.at(*header_spot),))
            # The menu bar above the content reads as part of the header, not a lighter band.
            expect(content["y"] > 0, "no menu bar above the content")
            for y in range(content["y"]):
                spot = (right - 10, y)
                if not near(screen.at(*spot), (9, 9, 10), 3):
                    problems.append("menu bar colour %s at row %d" % (screen.at(*spot), y))
                    break
            expect(near(screen.at(*sidebar_spot), (22, 22, 22), 3),
                   "sidebar colour %s" % (screen.at(*sidebar_spot),))
            expect(near(screen.at(*status_spot), (18, 18, 18), 3),
                   "status bar colour %s" % (screen.at(*status_spot),))
            # The current tool's row (Pen, the third) carries the accent wash.
            accent_found = any(near(screen.at(x, y), (22, 197, 207), 60) and screen.at(x, y)[2] > 120
                               for y in range(sidebar["y"], sidebar["y"] + 220)
                               for x in range(14, 210))
            expect(accent_found, "no accent in the tool list")

            return problems, png

        deadline = time.monotonic() + 20
        while True:
            problems, png = inspect()
            if not problems or time.monotonic() > deadline:
                break
            time.sleep(0.2)

        if problems:
            raise Failure("; ".join(problems))
        print("layout ok, screenshot in " + png)
        return 0
    finally:
        end_app(app)
        if xvfb:
            xvfb.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)

#!/usr/bin/env python3
"""Builds the .deb with cpack from the build folder, unpacks it with dpkg-deb and checks what
a desktop needs is in it: the program, its resource bundle, the desktop entry, the file type,
the thumbnailer, the icons at the usual sizes, and dependencies read from the binary."""
import configparser
import glob
import os
import subprocess
import sys
import tempfile

ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


def main(build):
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)

    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "out")
        subprocess.run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
                        "-B", out], check=True, cwd=build, stdout=subprocess.DEVNULL)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            print(f"expected one .deb, found {debs}")
            return 1
        deb = debs[0]
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)

        def has(path):
            return os.path.isfile(os.path.join(root, path))

        check(os.access(os.path.join(root, "usr/bin/tavlo"), os.X_OK), "usr/bin/tavlo missing")
        check(has("usr/share/tavlo-mark/Tavlo_Tavlo.bundle/Brand.svg"), "resource bundle missing")
        check(has("usr/share/applications/tavlo-mark.desktop"), "desktop entry missing")
        check(has("usr/share/mime/packages/tavlo-mark.xml"), "MIME type missing")
        check(has("usr/share/icons/hicolor/scalable/apps/tavlo-mark.svg"), "scalable icon missing")
        for size in ICON_SIZES:
            for path in (f"usr/share/icons/hicolor/{size}x{size}/apps/tavlo-mark.png",
                         f"usr/share/icons/hicolor/{size}x{size}/mimetypes/application-x-tavlo-board.png"):
                check(has(path), f"{path} missing")
            png = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/tavlo-mark.png")
            if os.path.isfile(png):
                with open(png, "rb") as f:
                    header = f.read(24)
                width = int.from_bytes(header[16:20], "big")
                height = int.from_bytes(header[20:24], "big")
                check((width, height) == (size, size), f"{png} is {width}x{height}")

        thumbnailer = os.path.join(root, "usr/share/thumbnailers/tavlo-mark.thumbnailer")
        check(os.path.isfile(thumbnailer), "thumbnailer missing")
        if os.path.isfile(thumbnailer):
            entry = configparser.ConfigParser(interpolation=None)
            entry.optionxform = str
            entry.read(thumbnailer)
            section = entry["Thumbnailer Entry"]
            check("application/x-tavlo-board" in section.get("MimeType", ""),
                  "thumbnailer does not name the board type")
            check(section.get("Exec", "").split()[:2] == ["tavlo", "thumbnail"],
                  "thumbnailer does not run tavlo thumbnail")

        depends = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], check=True,
                                 capture_output=True, text=True).stdout
        # shlibdeps found the libraries the binary links.
        for library in ("libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libpng16-16"):
            check(library in depends, f"Depends lacks {library}: {depends.strip()}")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

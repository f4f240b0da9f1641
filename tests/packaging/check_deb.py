#!/usr/bin/env python3
"""Builds the .deb with cpack from the build folder, unpacks it with dpkg-deb and checks what
a desktop needs is in it: the program, its resource bundle, the desktop entry, the file type,
the thumbnailer, the icons at the usual sizes, and dependencies read from the binary. Then
what a distribution asks of a package: lintian without an error or a warning, a valid
software-centre listing and desktop entry, the hardened binary with no build-time path in it,
and a manual page that covers every subcommand, option and exit status the program has."""
import configparser
import glob
import gzip
import os
import re
import subprocess
import sys
import tempfile

ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


def run(command):
    return subprocess.run(command, capture_output=True, text=True)


def program_options(build):
    """The subcommands and options the built program's own help names."""
    binary = os.path.join(build, "Tavlo", "interface", "tavlo")
    words = set()
    for subcommand in ("", "check", "export", "thumbnail"):
        arguments = [binary] + ([subcommand] if subcommand else []) + ["--help"]
        text = subprocess.run(arguments, capture_output=True, text=True, check=True).stdout
        words |= set(re.findall(r"(?<![\w-])--?[a-z][a-z-]*", text))
        if subcommand:
            words.add(subcommand)
    return words


def check_policy(deb, root, build, check):
    lint = run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb])
    check(lint.returncode == 0, "lintian:\n" + lint.stdout + lint.stderr)

    listings = glob.glob(os.path.join(root, "usr/share/metainfo/*.metainfo.xml"))
    check(len(listings) == 1, f"expected one AppStream listing, found {listings}")
    for listing in listings:
        valid = run(["appstreamcli", "validate", "--no-net", listing])
        check(valid.returncode == 0, "appstreamcli:\n" + valid.stdout + valid.stderr)
        with open(listing) as f:
            check("<launchable type=\"desktop-id\">tavlo-mark.desktop</launchable>" in f.read(),
                  "the listing does not launch tavlo-mark.desktop")

    entry = os.path.join(root, "usr/share/applications/tavlo-mark.desktop")
    valid = run(["desktop-file-validate", entry])
    check(valid.returncode == 0 and not valid.stdout.strip(),
          "desktop-file-validate:\n" + valid.stdout + valid.stderr)
    parsed = configparser.ConfigParser(interpolation=None)
    parsed.optionxform = str
    parsed.read(entry)
    for key in ("Keywords", "GenericName"):
        check(parsed["Desktop Entry"].get(key), f"desktop entry lacks {key}")
    with open(os.path.join(root, "usr/share/mime/packages/tavlo-mark.xml")) as f:
        check('<generic-icon name="x-office-document"/>' in f.read(),
              "the board type's generic icon is not a document icon")

    for path in ("usr/share/doc/tavlo-mark/copyright", "usr/share/doc/tavlo-mark/changelog.gz",
                 "usr/share/bash-completion/completions/tavlo"):
        check(os.path.isfile(os.path.join(root, path)), f"{path} missing")
    recommends = run(["dpkg-deb", "-f", deb, "Recommends"]).stdout
    check("qt6-wayland" in recommends, f"Recommends lacks qt6-wayland: {recommends.strip()}")

    binary = os.path.join(root, "usr/bin/tavlo")
    with open(binary, "rb") as f:
        check(b"/usr/local" not in f.read(), "the packaged binary names /usr/local")
    dynamic = run(["readelf", "--dynamic", binary]).stdout
    check(re.search(r"BIND_NOW|\(FLAGS_1\).*\bNOW\b", dynamic), "not linked with -z now")
    check("DYN" in run(["readelf", "--file-header", binary]).stdout, "not a PIE")
    check("GNU_RELRO" in run(["readelf", "--program-headers", binary]).stdout, "no RELRO")
    symbols = run(["readelf", "--dyn-syms", "--wide", binary]).stdout
    check("__stack_chk_fail" in symbols, "no stack protector")
    check(re.search(r"__\w+_chk\b", symbols.replace("__stack_chk_fail", "")),
          "no fortified libc calls")

    page = os.path.join(root, "usr/share/man/man1/tavlo.1.gz")
    check(os.path.isfile(page), "manual page tavlo(1) missing")
    if os.path.isfile(page):
        with gzip.open(page, "rt") as f:
            text = f.read().replace("\\-", "-")
        for word in sorted(program_options(build)):
            check(re.search(r"(?<![\w-])" + re.escape(word) + r"(?![\w-])", text),
                  f"the manual page does not mention {word}")
        status = text.split(".SH EXIT STATUS", 1)[-1].split(".SH", 1)[0]
        for code in ("0", "1", "2"):
            check(f".B {code}\n" in status, f"the manual page does not explain exit status {code}")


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

        check_policy(deb, root, build, check)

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

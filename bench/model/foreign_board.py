#!/usr/bin/env python3
"""Writes a large board the way another program's JSON writer would: Python's json module,
full-precision doubles, and a choice of layout. Used by bench_check_foreign.

    foreign_board.py PATH STYLE [STROKES SAMPLES IMAGES]

STYLE: dump     json.dump defaults (", " and ": "), keys in the written order
       compact  no spaces, every key sorted (images before strokes)
       indent   two-space indent, sample keys as {"pressure", "y", "x"}
       tight    no spaces, keys in the written order, pressures with three decimals
"""
import json
import os
import random
import struct
import sys
import uuid
import zlib


def png(width, height, rnd):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + rnd.randbytes(width * 3) for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 1))
            + chunk(b"IEND", b""))


def board(strokes, samples, images, style, rnd):
    tools = ["Pen", "Highlighter", "Chisel", "Eraser"]
    def sample():
        x, y, p = rnd.uniform(0, 4096), rnd.uniform(0, 4096), rnd.random()
        if style == "tight":
            p = round(p, 3)
        if style == "indent":
            return {"pressure": p, "y": y, "x": x}
        return {"x": x, "y": y, "pressure": p}
    out = {"version": 1, "strokes": [], "grid": True}
    for _ in range(strokes):
        out["strokes"].append({
            "tool": rnd.choice(tools),
            "color": [rnd.random(), rnd.random(), rnd.random(), 1.0],
            "width": rnd.uniform(1, 24),
            "angle": rnd.uniform(0, 180),
            "samples": [sample() for _ in range(samples)],
        })
    if images:
        import base64
        out["images"] = []
        for i in range(images):
            out["images"].append({
                "id": str(uuid.UUID(int=rnd.getrandbits(128), version=4)).upper(),
                "png": base64.b64encode(png(540, 520, rnd)).decode("ascii"),
                "x": rnd.uniform(0, 3000), "y": rnd.uniform(0, 3000),
                "width": 540.0, "height": 520.0,
            })
    return out


def main():
    path, style = sys.argv[1], sys.argv[2]
    strokes, samples, images = (int(a) for a in (sys.argv[3:6] or ["6000", "200", "0"]))
    data = board(strokes, samples, images, style, random.Random(1))
    with open(path, "w") as f:
        if style == "tight":
            json.dump(data, f, separators=(",", ":"))
        elif style == "compact":
            json.dump(data, f, separators=(",", ":"), sort_keys=True)
        elif style == "indent":
            json.dump(data, f, indent=2)
        else:
            json.dump(data, f)
        # Written out before it is measured: the first check would otherwise read it while the
        # system still writes it back, and json.load, measured later, would not.
        f.flush()
        os.fsync(f.fileno())


if __name__ == "__main__":
    main()

#!/usr/bin/env bash
# Every figure of big-board input and output in one run, each beside its baseline from the
# same run: reading against decoding in memory, peak memory of a read, Base64 encode,
# `tavlo check` of other writers' boards against Python's json.load, export render against
# the ink rebuild, `tavlo export` of an empty and a busy board as whole processes, and save
# against writing the same bytes. Prints wall and CPU time of each. About 5-10 minutes.
#
# Usage: bench/run-io-figures.sh [BUILD_DIR [FIGURE...]]   (a RelWithDebInfo build with the
# benchmarks; FIGURE is any of read peak base64 check render export save, all of them if none)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
figures=" ${*:-read peak base64 check render export save} "
wanted() { [[ $figures == *" $1 "* ]]; }
# Each benchmark's own JSON stays here for a closer look; none is left from an earlier run.
out=$build/io-figures
rm -rf "$out"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen

targets="bench_board_format bench_check_foreign tavlo"
{ wanted render || wanted export; } && targets+=" bench_ink bench_vector"
wanted save && targets+=" bench_studio"
cmake --build "$build" --target $targets >/dev/null

echo "Started $(date -u '+%F %T') UTC; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
run() {
    local name=$1; shift
    wanted "$name" || return 0
    echo "  running $name ($(cut -d' ' -f1 /proc/loadavg) load)" >&2
    "$@" --benchmark_format=json --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null
}
run read "$build/bench/model/bench_board_format" \
    --benchmark_filter='^BM_(DecodeWithImageCheck|ReadBoardFile)(/|$)' --benchmark_repetitions=3
run peak "$build/bench/model/bench_board_format" --benchmark_filter='^BM_ReadPeakMemory/0(/|$)'
run base64 "$build/bench/model/bench_board_format" \
    --benchmark_filter='^BM_(Base64Encode|QtBase64Encode|Base64EncodeInto)(/|$)'
run check "$build/bench/model/bench_check_foreign"
run render "$build/bench/ink/bench_ink" --benchmark_filter='^BM_(ExportRenderOnly|RebuildRasterizer)(/|$)' \
    --benchmark_repetitions=3
run export "$build/bench/ink/bench_vector" --benchmark_filter='^BM_ExportPngProcessBaseline(/|$)' \
    --benchmark_min_time=1
run save "$build/bench/studio/bench_studio" --benchmark_filter='^BM_(Save|WriteBytesOnly)(/|$)' \
    --benchmark_repetitions=3

echo "Finished the benchmarks $(date -u '+%T') UTC; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" "$build/Tavlo/interface/tavlo" <<'PY'
import json, os, resource, subprocess, sys, time
from statistics import median

out, tavlo = sys.argv[1], sys.argv[2]

def runs(name):
    if not os.path.exists(os.path.join(out, name + ".json")):
        return []
    with open(os.path.join(out, name + ".json")) as f:
        rows = json.load(f)["benchmarks"]
    return [r for r in rows if r.get("run_type") != "aggregate" and "error_occurred" not in r]

def pick(name, benchmark, cpu=None):
    """Median wall and CPU (ms) of a benchmark's runs; `cpu` names a counter holding CPU time."""
    rows = [r for r in runs(name) if r["run_name"] == benchmark or r["run_name"].startswith(benchmark + "/")]
    if not rows:
        return None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[rows[0]["time_unit"]]
    wall = median(r["real_time"] * scale for r in rows)
    used = median(r[cpu] if cpu else r["cpu_time"] * scale for r in rows)
    return wall, used, rows

def line(what, ours, base, target):
    if not ours or not base:
        return
    print(f"{what}\n    ours {ours[0]:9.0f} ms wall {ours[1]:9.0f} ms CPU"
          f"\n    base {base[0]:9.0f} ms wall {base[1]:9.0f} ms CPU"
          f"\n    ratio {ours[0] / base[0]:.2f}x wall, {ours[1] / base[1]:.2f}x CPU   (target {target})")

print()
line("Read the 152 MB board file vs decode the same bytes in memory (both with the image check)",
     pick("read", "BM_ReadBoardFile"), pick("read", "BM_DecodeWithImageCheck"), "<= 1.3x")

peak = pick("peak", "BM_ReadPeakMemory/0")
if peak:
    print(f"Peak memory of a read: {peak[2][0]['peak_rss_over_file']:.2f}x the file size (target <= 1.5x)")

ours = pick("base64", "BM_Base64Encode")
qt = pick("base64", "BM_QtBase64Encode")
if ours and qt:
    gbs = lambda r: r[2][0]["bytes_per_second"] / 1e9
    print(f"Base64 encode into fresh memory: {gbs(ours):.2f} GB/s ({ours[0]:.0f} ms wall, {ours[1]:.0f} ms CPU);"
          f" Qt {gbs(qt):.2f} GB/s ({qt[0]:.0f} ms wall, {qt[1]:.0f} ms CPU) (target >= 2 GB/s)")
for r in runs("base64"):
    if r["run_name"].startswith("BM_Base64EncodeInto"):
        print(f"    encoder {r['run_name'].split('/')[-1]} into touched memory: {r['bytes_per_second'] / 1e9:.2f} GB/s")

for index, style in enumerate(["dump", "compact", "indent", "tight"]):
    ours = pick("check", f"BM_TavloCheck/{index}", "cpu_ms")
    base = pick("check", f"BM_PythonJsonLoad/{index}", "cpu_ms")
    if ours and base:
        print(f"`tavlo check` of the {style} board vs python3 json.load (whole processes; peak "
              f"{ours[2][0]['peak_mb']:.0f} MB vs {base[2][0]['peak_mb']:.0f} MB)")
        print(f"    ours {ours[0]:9.0f} ms wall {ours[1]:9.0f} ms CPU\n    base {base[0]:9.0f} ms wall {base[1]:9.0f} ms CPU"
              f"\n    faster {base[0] / ours[0]:.1f}x wall, {base[1] / ours[1]:.1f}x CPU   (target >= 12x)")

line("Export render of the busy 4096² board vs rebuilding all of its ink (process CPU)",
     pick("render", "BM_ExportRenderOnly", "process_cpu_ms"), pick("render", "BM_RebuildRasterizer", "process_cpu_ms"),
     "<= 1.5x")

busy = pick("export", "BM_ExportPngProcessBaseline", "child_cpu_ms")
if busy:
    print(f"`tavlo export` of the busy board to PNG, whole process: {busy[0]:.0f} ms wall, {busy[1]:.0f} ms CPU")
if runs("export"):
    empty = os.path.join(out, "empty.tavlo")
    with open(empty, "w") as f:
        f.write('{"version":1,"strokes":[],"grid":true,"canvasWidth":4096,"canvasHeight":4096}')
    walls, cpus = [], []
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        subprocess.run([tavlo, "export", empty, os.path.join(out, "empty.png")], check=True)
        walls.append((time.monotonic() - start) * 1000)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpus.append((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000)
    print(f"`tavlo export` of an empty 4096² board to PNG, whole process: {median(walls):.0f} ms wall, "
          f"{median(cpus):.0f} ms CPU (median of 3)")

line("Save of the 149 MB image board vs writing its bytes the same way (process CPU)",
     pick("save", "BM_Save", "process_cpu_ms"), pick("save", "BM_WriteBytesOnly", "process_cpu_ms"),
     "<= 1.2x")
PY

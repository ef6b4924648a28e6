#!/usr/bin/env python3
"""Times OpenCV's GaussianBlur beside our blur on the same picture, in the
same run, and prints our time over theirs per radius. OpenCV is a measuring
tool here, not part of the program: it is not in the project's package
lists (on Debian: apt-get install python3-opencv, then run this with
/usr/bin/python3).

    /usr/bin/python3 bench/opencv_blur.py build-rel/bench/velmora-bench

The bench is run ROUNDS times with its blur picture (6000 x 4000, four bytes
a pixel) written to a temporary file; after each round OpenCV blurs that
picture RUNS times per radius with the same kernel: sigma = radius / 3, a
kernel of 2 radius + 1 taps, edges repeated, on 2 threads. Medians of all
runs are compared, together with the bench's warm copy of the picture.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

RADII = (1, 2, 3, 5, 8, 12, 20, 40, 80)
ROUNDS = 3
RUNS = 3
THREADS = 2
WIDTH, HEIGHT = 6000, 4000


def run_bench(bench, picture):
    env = dict(os.environ, VELMORA_BENCH_BLUR_PICTURE=picture, QT_QPA_PLATFORM="offscreen")
    filters = "BM_CopyPictureWarm|" + "|".join(f"BM_Blur/{r}/" for r in RADII)
    out = subprocess.run([bench, f"--benchmark_filter={filters}", "--benchmark_format=json"],
                         env=env, check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"]
        ms = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        key = "copy" if name.startswith("BM_CopyPictureWarm") else int(name.split("/")[1])
        times.setdefault(key, []).append(ms)
    return times


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} PATH/TO/velmora-bench")
    try:
        import cv2
        import numpy
    except ImportError:
        sys.exit(f"OpenCV (the cv2 module) is not installed for {sys.executable}; "
                 "on Debian: apt-get install python3-opencv, then run this with /usr/bin/python3")
    cv2.setNumThreads(THREADS)
    ours, theirs = {}, {}
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "blur.raw")
        for _ in range(ROUNDS):
            for key, values in run_bench(sys.argv[1], path).items():
                ours.setdefault(key, []).extend(values)
            picture = numpy.fromfile(path, dtype=numpy.uint8)
            if picture.size != WIDTH * HEIGHT * 4:
                sys.exit(f"{path}: {picture.size} bytes, not a {WIDTH} x {HEIGHT} picture")
            picture = picture.reshape(HEIGHT, WIDTH, 4)
            out = numpy.empty_like(picture)
            for r in RADII:
                for _ in range(RUNS):
                    start = time.perf_counter()
                    cv2.GaussianBlur(picture, (2 * r + 1, 2 * r + 1), r / 3.0, dst=out,
                                     borderType=cv2.BORDER_REPLICATE)
                    theirs.setdefault(r, []).append((time.perf_counter() - start) * 1000)
    copy = statistics.median(ours["copy"])
    print(f"OpenCV {cv2.__version__} on {cv2.getNumThreads()} threads, {WIDTH} x {HEIGHT}, four bytes a pixel; "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"warm copy of the picture: {copy:.1f} ms (median of {len(ours['copy'])})")
    print("radius   ours ms  OpenCV ms  ours/OpenCV  ours/copy  OpenCV/copy")
    for r in RADII:
        a, b = statistics.median(ours[r]), statistics.median(theirs[r])
        print(f"{r:6d} {a:9.1f} {b:10.1f} {a / b:12.3f} {a / copy:10.2f} {b / copy:12.2f}")


if __name__ == "__main__":
    main()

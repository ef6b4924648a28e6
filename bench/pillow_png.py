#!/usr/bin/env python3
"""Times Pillow's PNG writer on the bench's photo, for comparison with
BM_SavePhotoPng/ours. Pillow is a measuring tool here, not part of the
program: it is not in the project's package lists.

    VELMORA_BENCH_PHOTO=/tmp/photo.png build-rel/bench/velmora-bench \\
        --benchmark_filter=BM_SavePhotoPng/ours --benchmark_repetitions=3
    /usr/bin/python3 bench/pillow_png.py /tmp/photo.png

Each level is written RUNS times into memory, as the bench writes ours;
the time of each run and the size are printed.
"""
import io
import sys
import time

RUNS = 3
LEVELS = (6, 1)  # 6 is Pillow's default (zlib's); 1 its fastest


def main():
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} PICTURE.png")
    try:
        from PIL import Image
    except ImportError:
        sys.exit(f"Pillow (the PIL module) is not installed for {sys.executable}; "
                 "on Debian: apt-get install python3-pil, then run this with /usr/bin/python3")
    picture = Image.open(sys.argv[1])
    picture = picture.convert("RGB")  # decoded now, not in the first timed run
    print(f"{sys.argv[1]}: {picture.width} x {picture.height}, Pillow {Image.__version__}")
    for level in LEVELS:
        times = []
        size = 0
        for _ in range(RUNS):
            out = io.BytesIO()
            start = time.perf_counter()
            picture.save(out, format="PNG", compress_level=level)
            times.append((time.perf_counter() - start) * 1000)
            size = out.tell()
        runs = " ".join(f"{t:.0f}" for t in times)
        print(f"compress_level={level}: {runs} ms (median {sorted(times)[len(times) // 2]:.0f} ms), "
              f"{size} bytes ({size / 1e6:.2f} MB)")


if __name__ == "__main__":
    main()

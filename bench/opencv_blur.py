#!/usr/bin/env python3
"""Times OpenCV's GaussianBlur beside our blur on the same picture, in the
same run, on each instruction-set path, and prints our time over theirs per
radius. OpenCV is a measuring tool here, not part of the program (on
Debian: python3-opencv, in scripts/setup.sh's VELMORA_BENCH_PKGS; run this
with /usr/bin/python3).

    taskset -c 2,3 /usr/bin/python3 bench/opencv_blur.py build-rel/bench/velmora-bench [PATH...]

PATH is avx512, avx2 or sse2 (default: every one this processor has). Our
blur is forced onto a path with VELMORA_BLUR_ISA, OpenCV's onto the same
one with OPENCV_CPU_DISABLE (its dispatched AVX-512 or AVX2/AVX/SSE4 code
turned off; its baseline is SSE2). Each round runs the bench once per path
with its blur picture (6000 x 4000, four bytes a pixel) written to a
temporary file, then OpenCV blurs that picture RUNS times per radius in a
process of its own restricted the same way: sigma = radius / 3, a kernel of
2 radius + 1 taps, edges repeated, on as many threads as the processors
this process may use (taskset). Medians of all runs are compared, together
with the bench's warm copy of the picture.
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
WIDTH, HEIGHT = 6000, 4000
PATHS = ("avx512", "avx2", "sse2")

AVX512 = ("AVX512F,AVX512BW,AVX512CD,AVX512DQ,AVX512VL,AVX512IFMA,AVX512VBMI,AVX512VBMI2,"
          "AVX512VNNI,AVX512BITALG,AVX512VPOPCNTDQ,AVX512-COMMON,AVX512-SKX,AVX512-CNL,AVX512-CLX,AVX512-ICL")
OPENCV_DISABLE = {
    "avx512": "",
    "avx2": AVX512,
    "sse2": AVX512 + ",AVX2,FMA3,AVX,FP16,POPCNT,SSE4.2,SSE4.1,SSSE3,SSE3",
}
# What the processor must have for a path (from /proc/cpuinfo's flags).
NEEDS = {"avx512": {"avx512f", "avx512bw", "avx512vl", "avx512dq", "avx2", "fma"}, "avx2": {"avx2", "fma"},
         "sse2": {"sse2"}}


def threads():
    return len(os.sched_getaffinity(0))


def cpu_flags():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return set()


def run_bench(bench, picture, path):
    env = dict(os.environ, VELMORA_BENCH_BLUR_PICTURE=picture, QT_QPA_PLATFORM="offscreen", VELMORA_BLUR_ISA=path)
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


def opencv_times(picture_path):
    """In a process started with OPENCV_CPU_DISABLE set: OpenCV's times, as JSON on stdout."""
    import cv2
    import numpy
    cv2.setNumThreads(threads())
    picture = numpy.fromfile(picture_path, dtype=numpy.uint8)
    if picture.size != WIDTH * HEIGHT * 4:
        sys.exit(f"{picture_path}: {picture.size} bytes, not a {WIDTH} x {HEIGHT} picture")
    picture = picture.reshape(HEIGHT, WIDTH, 4)
    out = numpy.empty_like(picture)
    times = {}
    for r in RADII:
        cv2.GaussianBlur(picture, (2 * r + 1, 2 * r + 1), r / 3.0, dst=out, borderType=cv2.BORDER_REPLICATE)
        for _ in range(RUNS):
            start = time.perf_counter()
            cv2.GaussianBlur(picture, (2 * r + 1, 2 * r + 1), r / 3.0, dst=out, borderType=cv2.BORDER_REPLICATE)
            times.setdefault(r, []).append((time.perf_counter() - start) * 1000)
    json.dump({"version": cv2.__version__, "threads": cv2.getNumThreads(), "times": times}, sys.stdout)


def run_opencv(picture, path):
    env = dict(os.environ, OPENCV_CPU_DISABLE=OPENCV_DISABLE[path])
    out = subprocess.run([sys.executable, __file__, "--opencv", picture], env=env, check=True,
                         capture_output=True, text=True).stdout
    result = json.loads(out)
    return result["version"], result["threads"], {int(k): v for k, v in result["times"].items()}


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--opencv":
        return opencv_times(sys.argv[2])
    if len(sys.argv) < 2:
        sys.exit(f"usage: {sys.argv[0]} PATH/TO/velmora-bench [avx512|avx2|sse2 ...]")
    try:
        import cv2  # noqa: F401
        import numpy  # noqa: F401
    except ImportError:
        sys.exit(f"OpenCV (the cv2 module) is not installed for {sys.executable}; "
                 "on Debian: apt-get install python3-opencv, then run this with /usr/bin/python3")
    flags = cpu_flags()
    paths = sys.argv[2:] or [p for p in PATHS if NEEDS[p] <= flags]
    for p in paths:
        if p not in PATHS:
            sys.exit(f"unknown path {p}: one of {', '.join(PATHS)}")
    ours = {p: {} for p in paths}
    theirs = {p: {} for p in paths}
    version, cv_threads = "?", 0
    with tempfile.TemporaryDirectory() as folder:
        picture = os.path.join(folder, "blur.raw")
        for _ in range(ROUNDS):
            for p in paths:
                for key, values in run_bench(sys.argv[1], picture, p).items():
                    ours[p].setdefault(key, []).extend(values)
                version, cv_threads, times = run_opencv(picture, p)
                for key, values in times.items():
                    theirs[p].setdefault(key, []).extend(values)
    print(f"OpenCV {version} on {cv_threads} threads, ours on the same {threads()} processors "
          f"({','.join(str(c) for c in sorted(os.sched_getaffinity(0)))}), {WIDTH} x {HEIGHT}, four bytes a pixel; "
          f"load average {os.getloadavg()[0]:.1f}")
    for p in paths:
        copy = statistics.median(ours[p]["copy"])
        print(f"\n{p}: warm copy of the picture {copy:.1f} ms (median of {len(ours[p]['copy'])})")
        print("radius   ours ms  OpenCV ms  ours/OpenCV  ours/copy  OpenCV/copy")
        for r in RADII:
            a, b = statistics.median(ours[p][r]), statistics.median(theirs[p][r])
            print(f"{r:6d} {a:9.1f} {b:10.1f} {a / b:12.3f} {a / copy:10.2f} {b / copy:12.2f}")


if __name__ == "__main__":
    main()

"""The Python package beside its peers, in one run: vyr.load against meshio.read and against the C
library's own vyrLoadOBJ (vyr_load_time) on the same files, and python3 -m vyr.batch info over a
few thousand small files against the same loop in one process. Prints Markdown tables; it measures
and never fails on a figure.

    python bench.py LOAD_TIME MODELS_DIR [RUNS] [FILE...]
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import vyr

try:
    import meshio
except ImportError:
    meshio = None


def median_seconds(read, runs):
    """The median time of read(); what it returns is released outside the time, as vyr_load_time
    frees its models outside."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = read()
        times.append(time.perf_counter() - start)
        del result
    return statistics.median(times)


def library_seconds(load_time, runs, paths):
    """The C library's median per file, read in its own process."""
    out = subprocess.run([load_time, str(runs)] + paths, capture_output=True, text=True, check=True).stdout
    return {path: float(seconds) for seconds, path in (line.split(" ", 1) for line in out.splitlines())}


def meshio_seconds(path, runs):
    """meshio's median, or why it cannot read the file."""
    if meshio is None:
        return "not installed"
    try:
        start = time.perf_counter()
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            meshio.read(path)
        first = time.perf_counter() - start
    except Exception as error:  # meshio raises many kinds; the benchmark reports any
        return "fails: %s" % (str(error).splitlines() or [type(error).__name__])[0][:60]
    # Slow reads are timed fewer times, so that the run stays within minutes.
    more = min(runs, 3) - 1 if first > 1 else runs - 1
    times = [first] + [median_seconds(lambda: meshio.read(path), 1) for _ in range(more)]
    return statistics.median(times)


def milliseconds(seconds):
    return "%.2f" % (seconds * 1000)


def read_table(load_time, paths, runs):
    print("## Reading: vyr.load beside the C library and meshio.read (median of %d runs, ms)" % runs)
    print()
    print("| file | MB | C vyrLoadOBJ | vyr.load | vyr.load / C | meshio.read | meshio / vyr.load |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    c_times = library_seconds(load_time, runs, paths)
    for path in paths:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", vyr.VyrWarning)
            ours = median_seconds(lambda: vyr.load(path), runs)
        theirs = meshio_seconds(path, runs)
        if isinstance(theirs, str):
            meshio_cells = [theirs, "-"]
        else:
            meshio_cells = [milliseconds(theirs), "%.0fx" % (theirs / ours)]
        print("| %s | %.1f | %s | %s | %.2f | %s |" % (
            os.path.basename(path), os.path.getsize(path) / 1e6, milliseconds(c_times[path]), milliseconds(ours),
            ours / c_times[path], " | ".join(meshio_cells)))
    print()


def write_small_files(folder, count):
    """count small tori of 24 x 16 vertices, each a little different."""
    import numpy as np

    columns, rows = 24, 16
    u, v = np.meshgrid(np.linspace(0, 2 * np.pi, columns, endpoint=False),
                       np.linspace(0, 2 * np.pi, rows, endpoint=False))
    c, r = np.meshgrid(np.arange(columns), np.arange(rows))
    a = r * columns + c + 1
    b = r * columns + (c + 1) % columns + 1
    d = ((r + 1) % rows) * columns + (c + 1) % columns + 1
    e = ((r + 1) % rows) * columns + c + 1
    faces = np.concatenate([np.stack([a, b, d], -1).reshape(-1, 3), np.stack([a, d, e], -1).reshape(-1, 3)])
    face_text = "".join("f %d %d %d\n" % tuple(face) for face in faces)
    paths = []
    for k in range(count):
        tube = 0.5 + 0.25 * k / count
        ring = 2 + tube * np.cos(v)
        points = np.stack([ring * np.cos(u), ring * np.sin(u), tube * np.sin(v)], -1).reshape(-1, 3)
        path = os.path.join(folder, "torus%05d.obj" % k)
        with open(path, "w") as out:
            out.write("g torus\n" + "".join("v %.6f %.6f %.6f\n" % tuple(p) for p in points) + face_text)
        paths.append(path)
    return paths


def batch_table(count):
    print("## vyr.batch info over %d small files beside the same loop in one process (s)" % count)
    print()
    with tempfile.TemporaryDirectory() as folder:
        inputs = os.path.join(folder, "in")
        os.mkdir(inputs)
        paths = write_small_files(inputs, count)
        start = time.perf_counter()
        with open(os.path.join(folder, "loop.jsonl"), "w") as out:
            for path in paths:
                out.write(json.dumps(vyr.load(path).info()) + "\n")
        loop = time.perf_counter() - start
        start = time.perf_counter()
        subprocess.run([sys.executable, "-m", "vyr.batch", "info", inputs, os.path.join(folder, "batch.jsonl")],
                       check=True, stderr=subprocess.DEVNULL)
        batch = time.perf_counter() - start
    cores = len(os.sched_getaffinity(0))
    print("| files | loop in one process | vyr.batch info (%d workers, start-up included) | loop / batch |" % cores)
    print("|---:|---:|---:|---:|")
    print("| %d | %.2f | %.2f | %.2f |" % (count, loop, batch, loop / batch))
    print()


def main():
    load_time, models = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    fixtures = sys.argv[4:]
    # Those of the generated models that vyr_load_time writes; textured.obj where it writes one.
    generated = [os.path.join(models, name) for name in ("big.obj", "quads.obj", "small.obj", "textured.obj")
                 if os.path.exists(os.path.join(models, name))]
    read_table(load_time, generated + fixtures, runs)
    batch_table(3000)


if __name__ == "__main__":
    main()

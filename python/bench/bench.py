"""The Python package beside its peers, in one run: vyr.load against meshio.read and against the C
library's own vyrLoadOBJ (vyr_load_time) on the same files, and python3 -m vyr.batch info over
20,000 copies of the small fixture rabbit.obj and render over 2,000 against the same loops in one
process. Prints Markdown tables; it measures and never fails on a figure.

    python bench.py LOAD_TIME MODELS_DIR [RUNS] [FILE...]
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import vyr

SMALL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "fixtures",
                     "rabbit.obj")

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


def link_copies(small, folder, count):
    """count files of small's content in folder, with its MTL file beside them: hard links, so that
    20,000 of them take no room; each is read as a file of its own."""
    os.mkdir(folder)
    mtl = os.path.splitext(small)[0] + ".mtl"
    if os.path.exists(mtl):
        shutil.copy(mtl, folder)
    paths = [os.path.join(folder, "m%05d.obj" % k) for k in range(count)]
    for path in paths:
        os.link(small, path)
    return paths


def info_loop(paths, folder):
    with open(os.path.join(folder, "loop.jsonl"), "w") as out:
        for path in paths:
            out.write(json.dumps(vyr.load(path).info()) + "\n")


def render_loop(paths, folder, size):
    import PIL.Image

    os.mkdir(os.path.join(folder, "loop"))
    for path in paths:
        pixels = vyr.load(path).render(size)
        picture = os.path.join(folder, "loop", os.path.basename(path)[:-4] + ".png")
        PIL.Image.fromarray(pixels[:, :, :3], "RGB").save(picture)


def seconds(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def batch_table(small, info_count, render_count):
    """vyr.batch info and render over copies of one small file beside the same work in a loop in
    this process, each timed once: the batch from its start, cluster and all, to its end."""
    cores = len(os.sched_getaffinity(0))
    name = os.path.basename(small)
    print("## vyr.batch over copies of %s (%.0f kB) beside the same loop in one process (s)"
          % (name, os.path.getsize(small) / 1e3))
    print()
    print("| command | files | load average before | loop in one process | vyr.batch (%d workers, start-up "
          "included) | loop / batch |" % cores)
    print("|---|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as folder:
        paths = link_copies(small, os.path.join(folder, "in"), max(info_count, render_count))
        listing = os.path.join(folder, "render.txt")
        with open(listing, "w") as out:
            out.write("".join(path + "\n" for path in paths[:render_count]))
        size = (256, 256)
        rows = [
            ("info", info_count, lambda: info_loop(paths[:info_count], folder),
             ["info", os.path.join(folder, "in"), os.path.join(folder, "batch.jsonl")]),
            ("render %dx%d" % size, render_count, lambda: render_loop(paths[:render_count], folder, size),
             ["render", listing, os.path.join(folder, "pictures"), "--size", "%dx%d" % size]),
        ]
        for command, count, loop, arguments in rows:
            load = os.getloadavg()[0]
            loop_seconds = seconds(loop)
            batch_seconds = seconds(lambda: subprocess.run([sys.executable, "-m", "vyr.batch", *arguments],
                                                           check=True, stderr=subprocess.DEVNULL))
            print("| %s | %d | %.1f | %.2f | %.2f | %.2f |" % (command, count, load, loop_seconds, batch_seconds,
                                                               loop_seconds / batch_seconds))
    print()


def main():
    load_time, models = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    fixtures = sys.argv[4:]
    # Those of the generated models that vyr_load_time writes; textured.obj where it writes one.
    generated = [os.path.join(models, name) for name in ("big.obj", "quads.obj", "small.obj", "textured.obj")
                 if os.path.exists(os.path.join(models, name))]
    read_table(load_time, generated + fixtures, runs)
    batch_table(SMALL, 20000, 2000)


if __name__ == "__main__":
    main()

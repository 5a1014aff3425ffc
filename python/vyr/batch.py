"""Maps the library over every OBJ file of a data set with Dask.

    python3 -m vyr.batch info DIR_OR_LIST OUT.jsonl
    python3 -m vyr.batch render DIR_OR_LIST OUTDIR [--size WxH]
    python3 -m vyr.batch convert DIR_OR_LIST OUTDIR [--to obj|glb|gltf]

DIR_OR_LIST is a folder, searched for *.obj files (any case) in all its subfolders, or a text file
that names one OBJ file a line. info writes one JSON line per file: what `vyr info --json` says of
it, or {"file": ..., "error": the library's line} for a file that fails. render writes a PNG picture
per file and convert the file written back as OBJ (with its MTL file), or with --to glb or gltf as
glTF 2.0 (one GLB file, or the .gltf with its .bin buffer and images), each under OUTDIR at the
input's place relative to the folder (a list's files: relative to the folder they all share), and
both a journal OUTDIR/batch.jsonl with a line per file done: its output, or its error, and the
warnings of its read. Every line also has "input", the path as found or listed (bytes that are not
UTF-8 as lone surrogates, as os.fsdecode gives them). A file that fails never stops the run.

The work runs on a local cluster of one single-threaded worker process per core this process may
run on (--workers N for another number), or on the cluster at --scheduler ADDRESS as it is; its
workers need the vyr package and the files at the same paths. The files go to the workers in tasks
of many, and the results are written as they come, so a run that is stopped (Ctrl-C, a killed
process) and started again does only the files without a result: a file is done when the journal
has its line, or when its picture or converted file is there (written under a temporary name and
renamed, so whole), with its line or without. A progress bar shows on standard error when it is a
terminal.
"""

import argparse
import json
import os
import sys
import time

from . import _tasks

JOURNAL = "batch.jsonl"


def find_inputs(source):
    """The OBJ files of a folder, sorted, or those a list file names, in its order; and the folder
    that outputs are placed relative to."""
    if os.path.isdir(source):
        found = []
        for folder, subfolders, files in os.walk(source):
            subfolders.sort()
            found += [os.path.join(folder, name) for name in sorted(files) if name.lower().endswith(".obj")]
        return found, source
    # Names that are not UTF-8 kept as the folder walk keeps them, so that the files open.
    with open(source, encoding="utf-8", errors="surrogateescape") as listing:
        found = [line.rstrip("\r\n") for line in listing if line.strip()]
    base = os.path.commonpath([os.path.dirname(os.path.abspath(path)) for path in found]) if found else "."
    return found, base


def output_for(path, base, folder, suffix):
    relative = os.path.relpath(os.path.abspath(path), os.path.abspath(base))
    return os.path.join(folder, os.path.splitext(relative)[0] + suffix)


def read_journal(journal):
    """The files a journal has results for. A last line cut short by a stopped run is dropped from
    the file, so that the next result starts a line of its own."""
    if not os.path.exists(journal):
        return set()
    with open(journal, "rb") as file:
        content = file.read()
    end = content.rfind(b"\n") + 1
    if end != len(content):
        with open(journal, "r+b") as file:
            file.truncate(end)
    done = set()
    for line in content[:end].splitlines():
        if line.strip():
            done.add(json.loads(line)["input"])
    return done


class ProgressBar:
    """Files done of all, on one terminal line; nothing when the stream is no terminal."""

    def __init__(self, stream, total, already):
        self.stream = stream if stream.isatty() else None
        self.total = total
        self.done = already
        self.draw()

    def draw(self):
        if not self.stream:
            return
        width = 30
        filled = width * self.done // self.total if self.total else width
        self.stream.write("\r[%s%s] %d/%d files" % ("#" * filled, "." * (width - filled), self.done, self.total))
        self.stream.flush()

    def advance(self, count):
        self.done += count
        self.draw()

    def close(self):
        if self.stream:
            self.stream.write("\n")
            self.stream.flush()


def tasks(jobs, workers):
    """Jobs grouped into tasks of many files, since a task costs the scheduler more than a small
    file costs a worker. Each task takes a quarter of an even share of the files not yet grouped,
    so that the tasks shrink toward the end and the workers finish together instead of one running
    a long last chunk while the others wait; but no task is smaller than a quarter of what eight
    even tasks for every worker would be, so that the tasks stay few. At most 256 files a task, so
    that on a large data set results still come often."""
    smallest = -(-len(jobs) // (workers * 32))
    grouped = []
    start = 0
    while start < len(jobs):
        size = min(256, max(smallest, -(-(len(jobs) - start) // (workers * 4))))
        grouped.append(jobs[start:start + size])
        start += size
    return grouped


def start_fork_server():
    """Starts the fork server of the local cluster's workers before this process imports Dask, so
    that the server imports Dask and the package's tasks (which every worker forked from it then
    has) while this process imports Dask."""
    import multiprocessing.forkserver

    multiprocessing.forkserver.set_forkserver_preload(["distributed", __package__ + "._tasks"])
    multiprocessing.forkserver.ensure_running()


def open_client(arguments):
    if not arguments.scheduler:
        start_fork_server()
    import dask
    from dask.distributed import Client, LocalCluster

    if arguments.scheduler:
        return Client(arguments.scheduler), None
    workers = arguments.workers or len(os.sched_getaffinity(0))
    # Workers forked from a server process that has Dask imported start and stop in a fraction of the
    # time spawned ones take, which is much of a run over small files. A worker per core fills the
    # cores already, so Mesa's software renderer draws on the worker's own thread (0: no threads of
    # its own) instead of adding a thread per core in each worker, as Dask keeps NumPy's libraries
    # to one thread; the pictures are the same.
    with dask.config.set({"distributed.worker.multiprocessing-method": "forkserver"}):
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                               silence_logs=40, env={"LP_NUM_THREADS": os.environ.get("LP_NUM_THREADS", "0")})
    return Client(cluster), cluster


def parse_size(text):
    width, _, height = text.partition("x")
    if not (width.isdigit() and height.isdigit() and int(width) >= 1 and int(height) >= 1):
        raise argparse.ArgumentTypeError("expected WxH, each at least 1, not %s" % text)
    return int(width), int(height)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(prog="python3 -m vyr.batch", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["info", "render", "convert"])
    parser.add_argument("source", metavar="DIR_OR_LIST", help="a folder of OBJ files, or a file naming one a line")
    parser.add_argument("out", metavar="OUT", help="info: the JSON lines file; render, convert: a folder")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler to use as it is")
    parser.add_argument("--workers", type=int, metavar="N", help="worker processes of the local cluster (default: "
                        "one per core)")
    parser.add_argument("--size", type=parse_size, default=(256, 256), metavar="WxH",
                        help="render: picture size (default 256x256)")
    parser.add_argument("--strict", action="store_true", help="a material library that cannot be read fails the file")
    parser.add_argument("--to", choices=["obj", "glb", "gltf"], default="obj",
                        help="convert: the form written, OBJ (the default), GLB or .gltf")
    return parser.parse_args(argv)


def plan(arguments):
    """The journal, the (path, output) pairs not done yet, and how many files there are. A file is
    done when the journal has its line, or when its output is there under its own name: an output
    gets that name only once it is whole (written under a temporary name and renamed; convert's OBJ
    file after its MTL file, a .gltf file after its buffer and images), so one found there is never redone, journaled or not."""
    inputs, base = find_inputs(arguments.source)
    if arguments.command == "info":
        journal = arguments.out
        os.makedirs(os.path.dirname(os.path.abspath(journal)), exist_ok=True)
        pairs = [(path, None) for path in inputs]
    else:
        journal = os.path.join(arguments.out, JOURNAL)
        os.makedirs(arguments.out, exist_ok=True)
        suffix = ".png" if arguments.command == "render" else "." + arguments.to
        pairs = [(path, output_for(path, base, arguments.out, suffix)) for path in inputs]
    done = read_journal(journal)
    jobs = [(path, output) for path, output in pairs
            if path not in done and not (output and os.path.isfile(output))]
    return journal, jobs, len(inputs)


def run(arguments):
    journal, jobs, total = plan(arguments)
    failed = 0
    bar = ProgressBar(sys.stderr, total, total - len(jobs))
    if not jobs:
        bar.close()
        return 0
    client, cluster = open_client(arguments)
    try:
        # Imported only once the workers' fork server runs, which open_client starts first so that it
        # imports Dask while this process does.
        from dask.distributed import as_completed

        workers = max(1, len(client.scheduler_info()["workers"]))
        options = {"strict": arguments.strict, "size": arguments.size}
        grouped = tasks(jobs, workers)
        # One call for all the tasks, which the scheduler then starts in this order.
        futures = client.map(_tasks.run_task, grouped, command=arguments.command, options=options, pure=False)
        sizes = {future.key: len(task) for future, task in zip(futures, grouped)}
        with open(journal, "a", encoding="utf-8") as out:
            for future, (lines, task_failed) in as_completed(futures, with_results=True):
                out.write(lines)
                out.flush()
                failed += task_failed
                bar.advance(sizes[future.key])
    finally:
        bar.close()
        client.close()
        if cluster is not None:
            cluster.close()
    if failed:
        print("vyr.batch: %d of %d files failed; their lines in %s say why." % (failed, len(jobs), journal),
              file=sys.stderr)
    return 0


def main(argv=None):
    arguments = parse_arguments(argv)
    start = time.monotonic()
    try:
        status = run(arguments)
    except KeyboardInterrupt:
        print("vyr.batch: stopped; run it again to do the files without a result.", file=sys.stderr)
        return 130
    if sys.stderr.isatty():
        print("vyr.batch: done in %.1f s." % (time.monotonic() - start), file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())

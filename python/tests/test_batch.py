"""python3 -m vyr.batch on real Dask clusters of worker processes: every file's result, failures that
never stop the run, a run killed half-way and started again, a scheduler given by address, and the
progress bar on a terminal."""

import json
import os
import pathlib
import pty
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import BRONCO, FIXTURES

GOOD = [BRONCO, BRONCO.with_suffix(".mtl"), FIXTURES / "cornell_box.obj", FIXTURES / "cornell_box.mtl",
        FIXTURES / "rabbit.obj", FIXTURES / "rabbit.mtl"]


def batch(*arguments, **options):
    return subprocess.run([sys.executable, "-m", "vyr.batch", *map(str, arguments)], capture_output=True, text=True,
                          **options)


def journal(path):
    with open(path, encoding="utf-8") as lines:
        return [json.loads(line) for line in lines]


@pytest.fixture
def data_set(tmp_path):
    """A folder of good files (one in a subfolder) and a bad one, and a list naming them and a
    missing file."""
    folder = tmp_path / "in"
    (folder / "sub").mkdir(parents=True)
    for path in GOOD:
        shutil.copy(path, folder / ("sub" if path.stem == "rabbit" else "") / path.name)
    (folder / "bad.obj").write_bytes(b"v 1 2 3\nf 1 2 9\n")
    listing = tmp_path / "list.txt"
    objs = sorted(str(path) for path in folder.rglob("*.obj"))
    listing.write_text("\n".join(objs + [str(folder / "missing.obj")]) + "\n")
    return folder, listing


def test_info_gives_the_tools_json_or_the_error_for_every_file(data_set, tmp_path, tool_info, tool_error):
    folder, listing = data_set
    out = tmp_path / "info.jsonl"
    run = batch("info", listing, out, "--workers", "2")
    assert run.returncode == 0, run.stderr
    results = {result["file"]: result for result in journal(out)}
    paths = listing.read_text().split()
    assert sorted(results) == sorted(paths)
    for path in paths:
        if path.endswith(("bad.obj", "missing.obj")):
            assert results[path] == {"file": path, "error": tool_error(path), "input": path}
        else:
            assert results[path] == {**tool_info(path), "input": path}
    assert "2 of 5 files failed" in run.stderr


def test_render_and_convert_write_a_result_per_file(data_set, tmp_path, tool):
    folder, _ = data_set
    out = tmp_path / "pictures"
    run = batch("render", folder, out, "--workers", "2", "--size", "48x32")
    assert run.returncode == 0, run.stderr
    pictures = {result["file"]: result for result in journal(out / "batch.jsonl")}
    assert "error" in pictures[str(folder / "bad.obj")]
    rabbit = pictures[str(folder / "sub" / "rabbit.obj")]
    assert rabbit["output"] == str(out / "sub" / "rabbit.png")
    expected = tmp_path / "rabbit.png"
    assert tool("render", "--quiet", folder / "sub" / "rabbit.obj", "-o", expected, "--size", "48x32").returncode == 0
    decoded = [subprocess.run(["convert", str(png), "rgb:-"], capture_output=True, check=True).stdout
               for png in (expected, out / "sub" / "rabbit.png")]
    assert decoded[0] == decoded[1]

    converted = tmp_path / "converted"
    run = batch("convert", folder, converted, "--workers", "2")
    assert run.returncode == 0, run.stderr
    (tmp_path / "reference").mkdir()
    for name in ("bronco", "cornell_box"):
        reference = tmp_path / "reference" / (name + ".obj")
        assert tool("convert", "--quiet", folder / (name + ".obj"), reference).returncode == 0
        assert (converted / (name + ".obj")).read_bytes() == reference.read_bytes()

    as_glb = tmp_path / "glb"
    run = batch("convert", folder, as_glb, "--workers", "2", "--to", "glb")
    assert run.returncode == 0, run.stderr
    rabbit = {result["file"]: result for result in journal(as_glb / "batch.jsonl")}[str(folder / "sub" / "rabbit.obj")]
    assert rabbit["output"] == str(as_glb / "sub" / "rabbit.glb")
    reference = tmp_path / "reference" / "rabbit.glb"
    assert tool("convert", "--quiet", folder / "sub" / "rabbit.obj", reference).returncode == 0
    assert (as_glb / "sub" / "rabbit.glb").read_bytes() == reference.read_bytes()


def complete_lines(path):
    """The journal's whole lines, also while a run is writing it."""
    if not path.exists():
        return []
    content = path.read_bytes()
    return [json.loads(line) for line in content[:content.rfind(b"\n") + 1].splitlines()]


def pictures_without_a_line(out):
    journaled = {result.get("output") for result in complete_lines(out / "batch.jsonl")}
    return {str(picture) for picture in out.glob("*.png")} - journaled


@pytest.mark.parametrize("command", ["render", "info"])
def test_a_killed_run_started_again_does_only_the_files_without_a_result(tmp_path, command):
    """A list of good files, bad ones and missing ones, in tasks of 15 files on two workers, stopped
    with SIGKILL once it has results: for render, once a picture is on disk before its line. The
    run started again redoes none of those, and redoes a picture left half-written under its
    temporary name."""
    folder = tmp_path / "many"
    folder.mkdir()
    shutil.copy(FIXTURES / "rabbit.mtl", folder)
    listed = []
    for k in range(240):
        path = folder / ("rabbit%03d.obj" % k)
        if k % 8 == 3:
            path.write_bytes(b"v 1 2 3\nf 1 2 9\n")
        elif k % 8 != 5:
            shutil.copy(FIXTURES / "rabbit.obj", path)
        listed.append(str(path))
    listing = tmp_path / "list.txt"
    listing.write_text("\n".join(listed) + "\n")
    out = tmp_path / ("pictures" if command == "render" else "info.jsonl")
    journal_path = out / "batch.jsonl" if command == "render" else out
    arguments = [sys.executable, "-m", "vyr.batch", command, str(listing), str(out), "--workers", "2",
                 "--size", "256x256"]
    # A session of its own, so that the cluster's worker processes go down with it.
    first = subprocess.Popen(arguments, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and first.poll() is None:
        if complete_lines(journal_path) and (command == "info" or pictures_without_a_line(out)):
            break
        time.sleep(0.005)
    os.killpg(first.pid, signal.SIGKILL)
    first.wait()
    done_first = journal(journal_path)
    assert 0 < len(done_first) < 240, "the run was stopped half-way"
    on_disk = {str(picture): os.stat(picture).st_mtime_ns for picture in out.glob("*.png")}
    unjournaled = pictures_without_a_line(out) if command == "render" else set()
    picture_of = {path: str(out / (os.path.basename(path)[:-4] + ".png")) for path in listed}
    if command == "render":
        assert unjournaled, "the run was stopped with pictures whose lines were not written"
        # What a worker killed while writing leaves: a picture cut short, under its temporary name.
        undone = [picture_of[path] for k, path in enumerate(listed)
                  if k % 8 not in (3, 5) and picture_of[path] not in on_disk]
        cut_short = pathlib.Path(next(iter(on_disk))).read_bytes()[:100]
        pathlib.Path(undone[0] + ".tmp").write_bytes(cut_short)

    second = subprocess.run(arguments, capture_output=True, text=True)
    assert second.returncode == 0, second.stderr
    results = journal(journal_path)
    assert results[:len(done_first)] == done_first
    journaled = [result["input"] for result in results]
    assert len(journaled) == len(set(journaled))
    redone = results[len(done_first):]
    assert "%d of %d files failed" % (sum("error" in result for result in redone), len(redone)) in second.stderr
    assert sorted(journaled + [path for path in listed if picture_of[path] in unjournaled]) == listed
    failed = {result["input"] for result in results if "error" in result}
    assert failed == {path for k, path in enumerate(listed) if k % 8 in (3, 5)}
    assert all(os.stat(picture).st_mtime_ns == mtime for picture, mtime in on_disk.items())
    if command == "render":
        pictures = list(out.glob("*.png"))
        assert len(pictures) == 180 and not list(out.glob("*.tmp"))
        # The same model everywhere, so the same picture: none is cut short.
        assert len({picture.read_bytes() for picture in pictures}) == 1


def test_convert_started_again_keeps_the_files_it_finds_whole(data_set, tmp_path, tool):
    """Converted files on disk whose lines are lost, as a run stopped between the two leaves them,
    are done; a file whose OBJ file is missing, its MTL file there, is converted again."""
    folder, _ = data_set
    out = tmp_path / "converted"
    assert batch("convert", folder, out, "--workers", "2").returncode == 0
    (out / "batch.jsonl").unlink()
    (out / "cornell_box.obj").unlink()
    kept = {path: os.stat(path).st_mtime_ns for path in [*out.glob("bronco.*"), *out.glob("sub/rabbit.*")]}
    run = batch("convert", folder, out, "--workers", "2")
    assert run.returncode == 0, run.stderr
    assert sorted(result["input"] for result in journal(out / "batch.jsonl")) == \
        [str(folder / "bad.obj"), str(folder / "cornell_box.obj")]
    assert len(kept) == 4 and all(os.stat(path).st_mtime_ns == mtime for path, mtime in kept.items())
    reference = tmp_path / "cornell_box.obj"
    assert tool("convert", "--quiet", folder / "cornell_box.obj", reference).returncode == 0
    assert (out / "cornell_box.obj").read_bytes() == reference.read_bytes()


@pytest.mark.parametrize("from_list", [False, True], ids=["folder", "list"])
def test_info_started_again_does_nothing_for_a_file_whose_name_is_not_utf8(tmp_path, from_list):
    folder = tmp_path / "in"
    folder.mkdir()
    odd = os.path.join(os.fsencode(folder), b"caf\xe9.obj")
    shutil.copy(FIXTURES / "rabbit.obj", odd)
    shutil.copy(FIXTURES / "rabbit.obj", folder / "plain.obj")
    source = folder
    if from_list:
        source = tmp_path / "list.txt"
        source.write_bytes(odd + b"\n" + os.fsencode(folder / "plain.obj") + b"\n")
    out = tmp_path / "info.jsonl"
    for _ in range(2):
        run = batch("info", source, out, "--workers", "1")
        assert run.returncode == 0, run.stderr
    results = journal(out)
    assert sorted(result["input"] for result in results) == sorted([os.fsdecode(odd), str(folder / "plain.obj")])
    assert "\ufffd" in [result for result in results if result["input"] == os.fsdecode(odd)][0]["file"]


def test_a_scheduler_given_by_address_is_used_as_it_is(data_set, tmp_path, tool_info):
    from dask.distributed import Client, LocalCluster

    folder, _ = data_set
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        workers = set(client.scheduler_info()["workers"])
        out = tmp_path / "info.jsonl"
        run = batch("info", folder, out, "--scheduler", cluster.scheduler_address)
        assert run.returncode == 0, run.stderr
        assert set(client.scheduler_info()["workers"]) == workers
    results = {result["file"]: result for result in journal(out)}
    assert results[str(folder / "bronco.obj")] == {**tool_info(folder / "bronco.obj"), "input": str(folder / "bronco.obj")}


def test_each_file_gets_its_own_warnings_on_a_worker_of_several_threads(tmp_path):
    from dask.distributed import LocalCluster

    folder = tmp_path / "lonely"
    folder.mkdir()
    for k in range(200):
        (folder / ("m%03d.obj" % k)).write_text("mtllib m%03d.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n" % k)
    with LocalCluster(n_workers=1, threads_per_worker=4, processes=True, dashboard_address=None) as cluster:
        run = batch("convert", folder, tmp_path / "out", "--scheduler", cluster.scheduler_address)
    assert run.returncode == 0, run.stderr
    results = journal(tmp_path / "out" / "batch.jsonl")
    assert len(results) == 200
    for result in results:
        name = os.path.basename(result["file"])[:-4] + ".mtl"
        assert len(result["warnings"]) == 1 and name in result["warnings"][0], result


def test_the_progress_bar_shows_on_a_terminal_only(data_set, tmp_path):
    folder, _ = data_set
    plain = batch("info", folder, tmp_path / "plain.jsonl", "--workers", "2")
    assert "files" not in plain.stderr.replace("files failed", "")
    leader, follower = pty.openpty()
    process = subprocess.Popen([sys.executable, "-m", "vyr.batch", "info", str(folder), str(tmp_path / "tty.jsonl"),
                                "--workers", "2"], stdin=follower, stdout=follower, stderr=follower)
    os.close(follower)
    shown = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    process.wait()
    os.close(leader)
    assert process.returncode == 0
    assert b"\r[" in shown and b"] 4/4 files" in shown


# Whether the last tasks are at most a quarter of the first: not where there are fewer files than
# tasks, nor where every task holds the most a task may.
@pytest.mark.parametrize("files, workers, shrinks", [(0, 4, False), (1, 4, False), (7, 15, False), (2000, 15, True),
                                                     (20000, 15, True), (100000, 4, False)])
def test_tasks_hold_every_file_once_in_order_and_shrink_toward_the_end(files, workers, shrinks):
    from vyr.batch import tasks

    jobs = list(range(files))
    grouped = tasks(jobs, workers)
    sizes = [len(task) for task in grouped]
    assert [job for task in grouped for job in task] == jobs
    assert all(1 <= size <= 256 for size in sizes)
    assert sizes == sorted(sizes, reverse=True)
    if shrinks:
        # The last task each worker takes is short, so none of them runs a long chunk alone at the end.
        assert all(4 * size <= sizes[0] for size in sizes[-workers:]), sizes

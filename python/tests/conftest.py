"""What the package's tests share: the repository's fixtures and the built vyr tool, whose output
stands for the C library's values."""

import json
import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "data" / "fixtures"
BRONCO = ROOT / "data" / "bronco.obj"


def tool_path():
    return os.environ.get("VYR_TOOL", str(ROOT / "build-release" / "tools" / "vyr" / "vyr"))


@pytest.fixture(scope="session")
def tool():
    """Runs the vyr tool and returns the finished process (text output)."""
    path = tool_path()
    if not os.access(path, os.X_OK):
        pytest.fail("the vyr tool is not built at %s (set VYR_TOOL)" % path)

    def run(*arguments):
        return subprocess.run([path, *map(str, arguments)], capture_output=True, text=True,
                              errors="surrogateescape")
    return run


@pytest.fixture(scope="session")
def tool_info(tool):
    """What vyr info --json says of one file."""
    def describe(path, *options):
        run = tool("info", "--json", "--quiet", *options, path)
        assert run.returncode == 0, run.stderr
        return json.loads(run.stdout)[0]
    return describe


@pytest.fixture(scope="session")
def tool_error(tool):
    """The line vyr info prints for a file it cannot read, without its line end: its last line, after
    the warnings of the read."""
    def line(path, *options):
        run = tool("info", "--quiet", *options, path)
        assert run.returncode == 1
        return run.stderr.rstrip("\n").split("\n")[-1]
    return line

# Builds the extension from the repository's own sources: the model library, the drawing library,
# the example scene's offscreen drawing and vyr info's description, compiled into one module, so
# that the package needs no installed libvyr. Only the metadata lives in pyproject.toml.
import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(here)
library = os.path.join(root, "examples", "modelload")
scene = os.path.join(root, "examples", "scene")
tool = os.path.join(root, "tools", "vyr")


def header_version():
    with open(os.path.join(library, "vyr.h"), encoding="utf-8") as header:
        parts = dict(re.findall(r"^#define VYR_VERSION_(MAJOR|MINOR|PATCH) (\d+)$", header.read(), re.M))
    return "{MAJOR}.{MINOR}.{PATCH}".format(**parts)


def sanitizer_flags():
    # VYR_SANITIZE=address,undefined builds the module as the sanitize stage builds the library.
    sanitize = os.environ.get("VYR_SANITIZE", "")
    if not sanitize:
        return [], []
    flags = ["-fsanitize=" + sanitize, "-fno-omit-frame-pointer", "-fno-sanitize-recover=all"]
    return flags, ["-fsanitize=" + sanitize]


compile_flags, link_flags = sanitizer_flags()
# The library's folders by concern, the drawing library's among them; vyr.h at their root.
library_folders = sorted(path for path in glob.glob(os.path.join(library, "*")) if os.path.isdir(path))
sources = sorted(glob.glob(os.path.join(library, "*", "*.cpp")))
sources += [os.path.join(scene, "view.cpp"), os.path.join(scene, "offscreen.cpp"),
            os.path.join(tool, "describe.cpp"), os.path.join(tool, "maps.cpp"),
            os.path.join(here, "src", "binding.cpp")]
# setuptools takes sources relative to this folder only.
sources = [os.path.relpath(source, here) for source in sources]

extension = Pybind11Extension(
    "vyr._vyr",
    sources,
    include_dirs=[library] + library_folders + [scene, tool],
    libraries=["EGL", "GL", "stb"],
    cxx_std=17,
    # After the interpreter's own flags, so that the library is compiled as CMake's Release build
    # compiles it, not with the -O2 -fwrapv that Python's build chose for itself.
    extra_compile_args=["-O3", "-fno-wrapv", "-fno-stack-protector", "-Wall", "-Wextra", "-ffp-contract=off"]
    + compile_flags,
    extra_link_args=link_flags,
)

ParallelCompile("VYR_BUILD_JOBS", default=0).install()
setup(version=header_version(), ext_modules=[extension], cmdclass={"build_ext": build_ext})

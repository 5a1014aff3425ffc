"""vyr.load and vyr.loads, the Model's arrays and records, its operations, saving, rendering and
meshio, each against what the C library gives through the vyr tool."""

import gc
import json
import os
import shutil
import struct
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest

import vyr
from conftest import BRONCO, FIXTURES, ROOT, tool_path

# Real files of every kind the reader meets: quads, negative indices, v//n, v/t, groups, o lines,
# more normals than vertices, materials.
FILES = [BRONCO] + [FIXTURES / name for name in (
    "cornell_box.obj", "rabbit.obj", "groups.obj", "negative_indices.obj", "spot_quadrangulated.obj",
    "toyplane.obj", "material-sphere.obj")]
SMALL_FILES = FILES[:5]
TRIANGLE = b"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"


def ids(paths):
    return [path.name for path in paths]


def parse_obj(path):
    """The vectors and triangles of an OBJ file the library wrote: every corner v, v/t, v//n or
    v/t/n, numbers from 1 turned into rows from 0 (-1 where a place is empty)."""
    vectors = {"v": [], "vt": [], "vn": []}
    corners = []
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        words = line.split()
        if words and words[0] in vectors:
            vectors[words[0]].append([float(word) for word in words[1:]])
        elif words and words[0] == "f":
            face = []
            for corner in words[1:]:
                places = (corner.split("/") + ["", ""])[:3]
                face.append([int(place) - 1 if place else -1 for place in places])
            corners.append(face)
    return {key: np.array(rows, dtype=np.float64) for key, rows in vectors.items()}, np.array(corners).reshape(-1, 3, 3)


def written_order(model):
    """The triangles in the order the writer writes them: groups newest first."""
    order = [group.triangles for group in reversed(model.groups)]
    return np.concatenate(order) if order else np.zeros(0, dtype=np.int64)


def rows_close(array, written):
    # The writer gives six decimals.
    return array.shape[0] == written.shape[0] and np.allclose(array, written.reshape(array.shape), rtol=0, atol=1e-6)


@pytest.mark.parametrize("path", FILES, ids=ids(FILES))
def test_info_and_extents_are_the_tools(path, tool_info):
    model = vyr.load(path)
    described = tool_info(path)
    assert model.info() == described
    counts = described["counts"]
    assert (len(model.vertices), len(model.normals), len(model.uvs), len(model.faces), len(model.groups),
            len(model.materials)) == (counts["vertices"], counts["normals"], counts["texcoords"],
                                      counts["triangles"], counts["groups"], counts["materials"])
    assert model.vertices.min(axis=0).tolist() == np.float32(described["extents"]["min"]).tolist()
    assert model.vertices.max(axis=0).tolist() == np.float32(described["extents"]["max"]).tolist()
    assert [group.name for group in model.groups] == [group["name"] for group in described["groups"]]
    assert [len(group.triangles) for group in model.groups] == [group["triangles"] for group in described["groups"]]
    assert [material.name for material in model.materials] == [material["name"] for material in described["materials"]]
    assert [list(material.diffuse) for material in model.materials] == \
        [list(np.float32(material["diffuse"])) for material in described["materials"]]
    # Each triangle's material is its group's, or one of those the tool lists for the group's faces.
    names = [material.name for material in model.materials]
    face_materials = model.face_materials
    for group, shown in zip(model.groups, described["groups"]):
        allowed = shown["facematerials"] or [shown["material"]]
        if names:
            assert {names[m] for m in face_materials[group.triangles]} <= set(allowed)


@pytest.mark.parametrize("path", FILES, ids=ids(FILES))
def test_arrays_are_what_the_library_writes(path, tool, tmp_path):
    out = tmp_path / "out.obj"
    run = tool("convert", "--quiet", path, out)
    assert run.returncode == 0, run.stderr
    vectors, corners = parse_obj(out)
    model = vyr.load(path)
    assert rows_close(model.vertices, vectors["v"])
    assert rows_close(model.normals, vectors["vn"])
    assert rows_close(model.uvs, vectors["vt"])
    order = written_order(model)
    assert (model.faces[order] == corners[:, :, 0]).all()
    if len(model.uvs):
        assert (model.face_uvs[order] == corners[:, :, 1]).all()
    if len(model.normals):
        assert (model.face_normals[order] == corners[:, :, 2]).all()


@pytest.mark.parametrize("path", SMALL_FILES, ids=ids(SMALL_FILES))
def test_loads_reads_as_load_does(path):
    library = path.with_suffix(".mtl")
    mtl_bytes = library.read_bytes() if library.exists() else None
    assert vyr.loads(path.read_bytes(), mtl_bytes=mtl_bytes, name=str(path)).info() == vyr.load(path).info()


def test_records_of_a_model_with_every_kind_of_statement():
    obj = (b"mtllib m.mtl\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nv 1 1 0\nvt 0 0\n"
           b"o first\ng one\nusemtl red\ns 2\nf 1 2 3\no second\nusemtl blue\ns off\nf 2 4 3\n"
           b"l 1/1 2/1 4/1\np 1 3\n")
    mtl = (b"newmtl red\nKd 1 0 0\nKe 0.5\nmap_Kd -s 2 2 2 -clamp on red.png\nunknown stays\n"
           b"newmtl blue\nKd 0 0 1\nd 0.25\nbump -bm 0.5 -type cube_left blue.png\n")
    model = vyr.loads(obj, mtl, name="dir/scene.obj")
    assert model.filepath == "dir/scene.obj" and model.mtllib == "m.mtl"
    assert model.objects == ["first", "second"]
    assert model.face_objects.tolist() == [0, 1]
    assert model.face_smoothing.tolist() == [2, 0]
    names = [material.name for material in model.materials]
    assert [names[m] for m in model.face_materials] == ["red", "blue"]
    assert [group.name for group in model.groups] == ["default", " one"]
    assert model.groups[1].triangles.tolist() == [0, 1]
    red, blue = model.materials[names.index("red")], model.materials[names.index("blue")]
    assert red.diffuse == (1.0, 0.0, 0.0, 1.0) and red.emission == (0.5, 0.5, 0.5)
    assert red.given == vyr.Given.EMISSION and red.extra == ["unknown stays"]
    texture = red.maps["map_Kd"]
    assert (texture.path, texture.scale, texture.clamp, texture.found) == ("red.png", (2.0, 2.0, 2.0), True, None)
    assert texture.type == "sphere" and list(blue.maps) == ["bump"] and blue.extra == []
    assert (blue.maps["bump"].path, blue.maps["bump"].type, blue.maps["bump"].bumpmultiplier) == ("blue.png", "cube_left", 0.5)
    assert blue.opacity == 0.25 and vyr.Given.OPACITY in blue.given
    assert model.colors.tolist() == [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1]]
    assert model.lines == [(0, 1, 0, 0), (1, 3, 0, 0)] and model.lines[1].vertices == (1, 3)
    assert model.points == [0, 2]


@pytest.mark.parametrize("statement, form", [(b"Tf 0.1 0.2 0.3", "rgb"), (b"Tf xyz 0.1 0.2 0.3", "xyz"),
                                             (b"Tf spectral filter.rfl 0.5", "spectral")])
def test_a_materials_transmission_form_is_named_as_its_tf_line_names_it(statement, form):
    model = vyr.loads(b"mtllib m.mtl\nusemtl glass\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                      b"newmtl glass\n" + statement + b"\n")
    glass = model.materials[-1]
    assert glass.transmissionform == form and glass.given == vyr.Given.TRANSMISSION


def test_views_share_the_models_memory_and_outlive_it():
    model = vyr.load(BRONCO)
    vertices = model.vertices
    expected = vertices.copy()
    assert vertices.dtype == np.float32 and vertices.shape[1] == 3
    vertices[0] = (7, 8, 9)
    assert model.vertices[0].tolist() == [7, 8, 9]
    expected[0] = (7, 8, 9)
    model.fit_unit_cube()
    assert not np.array_equal(vertices, expected), "an in-place operation shows in the view"
    fitted = vertices.copy()
    del model
    gc.collect()
    # Allocations after the model's name is gone must not land in the view's memory.
    [vyr.load(BRONCO) for _ in range(3)]
    assert np.array_equal(vertices, fitted)


# The operations that replace an array, and the array: a view taken before keeps the old values.
REPLACING = [
    ("weld", lambda m: m.weld(0.05), "vertices"),
    ("weld colors", lambda m: m.weld(0.05), "colors"),
    ("facet_normals", lambda m: m.facet_normals(), "facetnorms"),
    ("vertex_normals", lambda m: m.vertex_normals(30), "normals"),
    ("smoothing_group_normals", lambda m: m.smoothing_group_normals(), "normals"),
    ("planar_texcoords", lambda m: m.planar_texcoords(), "uvs"),
    ("sphere_texcoords", lambda m: m.sphere_texcoords(), "uvs"),
    ("render", lambda m: m.render(size=(8, 8)), "normals"),
]


@pytest.fixture
def coloured_rabbit(tmp_path):
    """The rabbit with a colour on every v line, so that weld has colours to replace."""
    lines = (FIXTURES / "rabbit.obj").read_text().splitlines()
    coloured = [line + " %.3f 0.5 0.25" % (k % 7 / 7) if line.startswith("v ") else line
                for k, line in enumerate(lines)]
    path = tmp_path / "rabbit.obj"
    path.write_text("\n".join(coloured) + "\n")
    shutil.copy(FIXTURES / "rabbit.mtl", tmp_path)
    return path


@pytest.mark.parametrize("name, operation, field", REPLACING, ids=[case[0] for case in REPLACING])
def test_a_view_keeps_its_values_when_an_operation_replaces_the_array(name, operation, field, coloured_rabbit):
    model = vyr.load(coloured_rabbit)
    assert len(model.colors) == len(model.vertices)
    model.facet_normals()
    model.vertex_normals(90)
    model.planar_texcoords()
    before = getattr(model, field)
    kept = before.copy()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vyr.VyrWarning)
        operation(model)
    after = getattr(model, field)
    # Blocks of the old array's size, so that freed memory under the view would be taken and written.
    refill = [np.full(before.size + 3, 12345, dtype=np.float32) for _ in range(8)]
    assert np.array_equal(before, kept)
    assert not np.shares_memory(before, after)
    del refill
    del model, after
    gc.collect()
    assert np.array_equal(before, kept)


# Each operation in Python and the same in vyr convert write the same files.
OPERATIONS = [
    ("fit", lambda m: m.fit_unit_cube(), ["--fit"]),
    ("scale", lambda m: m.scale(2.5), ["--scale", "2.5"]),
    ("flip", lambda m: (m.flip_winding(), m.facet_normals()), ["--flip", "--facet-normals"]),
    ("facet normals", lambda m: m.facet_normals(), ["--facet-normals"]),
    ("vertex normals", lambda m: (m.facet_normals(), m.vertex_normals(45)), ["--normals", "45"]),
    ("smoothing normals", lambda m: (m.facet_normals(), m.smoothing_group_normals()), ["--smoothing-normals"]),
    ("planar", lambda m: (m.fit_unit_cube(), m.planar_texcoords()), ["--fit", "--planar"]),
    ("sphere", lambda m: (m.facet_normals(), m.vertex_normals(90), m.sphere_texcoords()),
     ["--normals", "90", "--sphere"]),
    ("weld", lambda m: m.weld(0.01), ["--weld", "0.01"]),
]


@pytest.mark.parametrize("name, operation, options", OPERATIONS, ids=[case[0] for case in OPERATIONS])
@pytest.mark.parametrize("path", [BRONCO, FIXTURES / "cornell_box.obj"], ids=["bronco", "cornell_box"])
def test_operations_and_save_write_what_vyr_convert_writes(name, operation, options, path, tool, tmp_path):
    (tmp_path / "tool").mkdir()
    (tmp_path / "python").mkdir()
    # Named as the input, so that the tool's MTL file (named after its output) is the model's mtllib.
    run = tool("convert", "--quiet", path, tmp_path / "tool" / path.name, *options)
    assert run.returncode == 0, run.stderr
    model = vyr.load(path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", vyr.VyrWarning)
        operation(model)
    model.save(tmp_path / "python" / path.name)
    for written in (path.name, path.stem + ".mtl"):
        assert (tmp_path / "python" / written).read_bytes() == (tmp_path / "tool" / written).read_bytes()


def test_an_operation_without_what_it_needs_raises_instead_of_aborting():
    model = vyr.loads(TRIANGLE)
    for operation in (model.vertex_normals, model.smoothing_group_normals, model.sphere_texcoords):
        with pytest.raises(ValueError, match="needs"):
            operation()


# Files the library refuses: the exception's class, and its message is the tool's line.
def refused_cases(tmp_path):
    bad = tmp_path / "bad.obj"
    bad.write_bytes(b"v 1 2 3\nf 1 2 9\n")
    unsupported = tmp_path / "unsupported.obj"
    unsupported.write_bytes(b"v 0 0 0\nvp 1 2\n")
    no_library = tmp_path / "nolibrary.obj"
    no_library.write_bytes(b"mtllib absent.mtl\n" + TRIANGLE)
    # The library fails first, though the face after it is out of range too.
    both = tmp_path / "both.obj"
    both.write_bytes(b"mtllib absent.mtl\nv 0 0 0\nf 1 2 3\n")
    return [
        (both, True, vyr.ReadFileError, None),
        (both, False, vyr.ReadFormatError, None),
        (tmp_path / "missing.obj", False, vyr.ReadFileError, 2),
        (tmp_path, False, vyr.ReadFileError, 21),
        (bad, False, vyr.ReadFormatError, None),
        (unsupported, False, vyr.ReadFormatError, None),
        (no_library, True, vyr.ReadFileError, None),
    ]


def test_a_refused_file_raises_read_error_with_the_librarys_line(tmp_path, tool_error):
    for path, strict, kind, errno in refused_cases(tmp_path):
        with pytest.raises(kind) as caught:
            vyr.load(path, strict=strict)
        error = caught.value
        assert isinstance(error, vyr.ReadError)
        assert isinstance(error, OSError if kind is vyr.ReadFileError else ValueError)
        assert str(error) == error.line == tool_error(path, *(["--strict"] if strict else []))
        if errno is not None:
            assert error.errno == errno and error.filename == str(path)


def test_loads_refuses_as_load_does(tmp_path, tool_error):
    bad = tmp_path / "bad.obj"
    bad.write_bytes(b"v 1 2 3\nf 1 2 9\n")
    with pytest.raises(vyr.ReadFormatError) as caught:
        vyr.loads(bad.read_bytes(), name=str(bad))
    assert str(caught.value) == tool_error(bad)
    with pytest.raises(vyr.ReadFileError):
        vyr.loads(b"mtllib m.mtl\n" + TRIANGLE, strict=True)


def test_warnings_are_python_warnings_not_prints(tmp_path, tool, capfd):
    no_library = tmp_path / "nolibrary.obj"
    no_library.write_bytes(b"mtllib absent.mtl\n" + TRIANGLE + b"v 5 5 5\n")
    expected = tool("info", "--quiet", no_library).stderr.splitlines()
    with pytest.warns(vyr.VyrWarning) as caught:
        model = vyr.load(no_library)
    assert [str(warning.message) for warning in caught] == expected
    assert caught[0].filename == __file__
    model.facet_normals()
    with pytest.warns(vyr.VyrWarning, match="vyrVertexNormals"):
        model.vertex_normals(90)
    assert capfd.readouterr() == ("", "")


def test_threads_read_side_by_side_each_with_its_own_warnings(tmp_path):
    # Each file names a material library of its own that is missing, so each read warns of its own.
    paths = []
    for k in range(8):
        path = tmp_path / ("model%d.obj" % k)
        path.write_bytes(b"mtllib absent%d.mtl\n" % k + TRIANGLE)
        paths.append(path)
    heard = {}
    lock = threading.Lock()
    start = threading.Barrier(len(paths))

    def record(message, category, filename, lineno, file=None, line=None):
        with lock:
            heard.setdefault(threading.current_thread().name, []).append(str(message))

    def read(path):
        start.wait()
        for _ in range(20):
            vyr.load(path)

    with warnings.catch_warnings():
        warnings.simplefilter("always", vyr.VyrWarning)
        warnings.showwarning = record
        threads = [threading.Thread(target=read, args=(path,), name=path.stem) for path in paths]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert sorted(heard) == sorted(path.stem for path in paths)
    for path in paths:
        library = path.stem.replace("model", "absent") + ".mtl"
        assert len(heard[path.stem]) == 20 and all(library in line for line in heard[path.stem])


def test_reading_releases_the_gil(tmp_path):
    # A file big enough that reading it takes a while: the main thread runs meanwhile only if the
    # reading thread let go of the interpreter.
    path = tmp_path / "big.obj"
    count = 400_000
    rows = np.random.default_rng(1).random((count, 3))
    first = np.arange(1, count - 1)
    with open(path, "w") as out:
        np.savetxt(out, rows, fmt="v %.6f %.6f %.6f")
        np.savetxt(out, np.stack([first, first + 1, first + 2], axis=1), fmt="f %d %d %d")
    inside = threading.Event()
    done = threading.Event()

    def read():
        inside.set()
        vyr.load(path)
        done.set()

    ticks = 0
    thread = threading.Thread(target=read)
    thread.start()
    inside.wait()
    while not done.is_set():
        ticks += 1
    thread.join()
    # Holding the GIL, the reader would leave the main thread a few switch intervals at most.
    assert ticks > 10_000


def tool_picture(tool, tmp_path, path, size, angle=90, flat=False):
    """The RGB bytes of what vyr render draws, in a process of its own, top row first."""
    png = tmp_path / "tool.png"
    options = ["--size", "%dx%d" % size, "--angle", str(angle)] + (["--flat"] if flat else [])
    run = tool("render", "--quiet", path, "-o", png, *options)
    assert run.returncode == 0, run.stderr
    return subprocess.run(["convert", str(png), "rgb:-"], capture_output=True, check=True).stdout


@pytest.fixture
def textured_square(tmp_path):
    """A square in a shiny textured material, its map scaled, beside a triangle in a translucent one,
    with a segment and a point: every state the drawing sets beyond the scene's."""
    import PIL.Image

    texels = np.zeros((4, 4, 3), np.uint8)
    texels[:, :2] = (240, 120, 60)
    texels[:, 2:] = (60, 120, 240)
    PIL.Image.fromarray(texels, "RGB").save(tmp_path / "tex.png")
    (tmp_path / "square.mtl").write_text("newmtl shiny\nKa 0.2 0.2 0.2\nKd 0.8 0.3 0.3\nKs 1 1 1\nNs 80\n"
                                         "map_Kd -s 2 2 1 tex.png\nnewmtl glass\nKd 0.2 0.9 0.2\nd 0.5\n")
    path = tmp_path / "square.obj"
    path.write_text("mtllib square.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nv 0 0 0.5\n"
                    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl shiny\nf 1/1 2/2 3/3 4/4\n"
                    "usemtl glass\nf 1 2 5\nl 1 5 3\np 4\n")
    return path


def test_each_render_draws_what_vyr_render_draws_in_a_process_of_its_own(tool, tmp_path, textured_square):
    """One picture after another in this process, of models with and without materials and of
    other sizes, each the tool's picture: nothing of one picture reaches the next."""
    cases = [
        (textured_square, (70, 50), 0, False),
        (FIXTURES / "groups.obj", (64, 64), 30, False),  # no materials: OpenGL's default one
        (BRONCO, (64, 48), 90, False),
        (FIXTURES / "cornell_box.obj", (33, 80), 90, True),
        (FIXTURES / "spot_quadrangulated.obj", (40, 90), 200, False),
        (BRONCO, (50, 50), 200, True),
        (BRONCO, (1100, 1000), 200, True),  # a pbuffer too large to keep for the next picture
        (textured_square, (70, 50), 0, False),
    ]
    for path, (width, height), angle, flat in cases:
        expected = tool_picture(tool, tmp_path, path, (width, height), angle, flat)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", vyr.VyrWarning)
            pixels = vyr.load(path).render(size=(width, height), angle=angle, flat=flat)
        assert pixels.shape == (height, width, 4) and pixels.dtype == np.uint8
        assert pixels[:, :, :3].tobytes() == expected, (path.name, width, height)
        assert (pixels[:, :, 3] == 255).all()


def glb_chunks(data):
    """The JSON and the binary chunk of a GLB file, after its header's checks."""
    magic, version, length = struct.unpack_from("<4sII", data)
    assert (magic, version, length) == (b"glTF", 2, len(data))
    json_length, json_kind = struct.unpack_from("<I4s", data, 12)
    assert json_kind == b"JSON"
    document = json.loads(data[20:20 + json_length])
    binary_length, binary_kind = struct.unpack_from("<I4s", data, 20 + json_length)
    assert binary_kind == b"BIN\0" and 28 + json_length + binary_length == len(data)
    return document, data[28 + json_length:]


@pytest.mark.parametrize("name", ["out.glb", "out.GLTF"])
def test_save_as_gltf_writes_what_vyr_convert_writes(name, tool, tmp_path):
    # A textured model: its image goes inside the GLB, beside the .gltf file.
    source = ROOT / "web" / "test" / "fixtures" / "four-colours.obj"
    (tmp_path / "ours").mkdir()
    (tmp_path / "tools").mkdir()
    model = vyr.load(source)
    model.save(tmp_path / "ours" / name)
    assert tool("convert", "--quiet", source, tmp_path / "tools" / name).returncode == 0
    written = sorted(path.name for path in (tmp_path / "ours").iterdir())
    assert written == sorted(path.name for path in (tmp_path / "tools").iterdir())
    for file in written:
        assert (tmp_path / "ours" / file).read_bytes() == (tmp_path / "tools" / file).read_bytes(), file
    data = (tmp_path / "ours" / name).read_bytes()
    if name.endswith(".glb"):
        document, binary = glb_chunks(data)
        [buffer] = document["buffers"]
        assert "uri" not in buffer and 0 <= len(binary) - buffer["byteLength"] < 4
        assert document["images"][0]["mimeType"] == "image/png" and "bufferView" in document["images"][0]
    else:
        assert written == ["four-colours.png", "out.GLTF", "out.bin"]
        document = json.loads(data)
        assert document["buffers"] == [{"uri": "out.bin", "byteLength": (tmp_path / "ours" / "out.bin").stat().st_size}]
        assert [image["uri"] for image in document["images"]] == ["four-colours.png"]
    assert document["asset"]["version"] == "2.0"
    assert [material["name"] for material in document["materials"]] == [m["name"] for m in model.info()["materials"]]
    triangles = sum(document["accessors"][primitive["indices"]]["count"] // 3
                    for mesh in document["meshes"] for primitive in mesh["primitives"])
    assert triangles == model.info()["counts"]["triangles"]


def test_save_as_gltf_takes_no_mode(tmp_path):
    with pytest.raises(ValueError, match="no mode"):
        vyr.load(BRONCO).save(tmp_path / "out.glb", mode=vyr.Mode.MATERIALS)
    assert not (tmp_path / "out.glb").exists()


def test_render_on_threads_that_end_and_in_a_forked_child_draws_the_tools_picture(tool, tmp_path):
    """Each thread draws with a context of its own, released when the thread ends; a child forked
    after its parent drew draws too (a context kept across the fork would wait for ever on renderer
    threads that the child lacks)."""
    import multiprocessing

    path, size = FIXTURES / "rabbit.obj", (50, 40)
    expected = tool_picture(tool, tmp_path, path, size)

    def picture():
        return vyr.load(path).render(size=size)[:, :, :3].tobytes()

    for _ in range(3):
        drawn = []
        thread = threading.Thread(target=lambda: drawn.append(picture()))
        thread.start()
        thread.join()
        assert drawn == [expected]
    assert picture() == expected
    fork = multiprocessing.get_context("fork")
    results = fork.Queue()
    child = fork.Process(target=lambda: results.put(picture()))
    child.start()
    child.join(60)
    if child.exitcode is None:
        child.kill()
        child.join()
    assert child.exitcode == 0
    assert results.get(timeout=1) == expected
    assert picture() == expected


def test_save_errors_raise_with_the_librarys_line(tool, tmp_path):
    target = tmp_path / "absent" / "out.obj"
    expected = tool("convert", "--quiet", BRONCO, target).stderr.rstrip("\n")
    with pytest.raises(vyr.SaveError) as caught:
        vyr.load(BRONCO).save(target)
    assert isinstance(caught.value, OSError) and str(caught.value) == expected


def test_to_meshio_holds_the_vertices_and_triangles():
    meshio = pytest.importorskip("meshio")
    model = vyr.load(FIXTURES / "cornell_box.obj")
    mesh = model.to_meshio()
    assert isinstance(mesh, meshio.Mesh)
    assert np.array_equal(mesh.points, model.vertices)
    assert [block.type for block in mesh.cells] == ["triangle"]
    assert np.array_equal(mesh.cells[0].data, model.faces)
    lined = vyr.loads(b"v 0 0 0 1 0 0\nv 1 0 0 1 0 0\nv 0 1 0 1 0 0\nf 1 2 3\nl 1 2 3\np 2\n").to_meshio()
    assert [block.type for block in lined.cells] == ["triangle", "line", "vertex"]
    assert lined.cells[1].data.tolist() == [[0, 1], [1, 2]] and lined.cells[2].data.tolist() == [[1]]
    assert np.array_equal(lined.point_data["color"], np.tile([1, 0, 0], (3, 1)))


def test_render_without_opengl_raises_what_vyr_render_says(tool, tmp_path):
    # No EGL vendor library to be found: the context cannot be made, in the tool as in the binding.
    environment = dict(os.environ, __EGL_VENDOR_LIBRARY_FILENAMES=str(tmp_path / "none.json"))
    tool_run = subprocess.run([tool_path(), "render", "--quiet", str(BRONCO), "-o", str(tmp_path / "out.png")],
                              capture_output=True, text=True, env=environment)
    assert tool_run.returncode == 1
    script = ("import vyr\ntry:\n    vyr.load(%r).render(size=(8, 8))\nexcept vyr.RenderError as error:\n"
              "    print(error)\n" % str(BRONCO))
    ours = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=environment)
    assert ours.returncode == 0, ours.stderr
    assert tool_run.stderr == "vyr render: %s.\n" % ours.stdout.rstrip("\n")


def test_save_takes_the_mode_words_of_vyr_convert(tmp_path):
    # cornell_box.obj has materials and no normals: "flat" needs facet normals made first.
    model = vyr.load(FIXTURES / "cornell_box.obj")
    model.facet_normals()
    model.save(tmp_path / "words.obj", "flat,materials")
    model.save(tmp_path / "bits.obj", vyr.Mode.FLAT_NORMALS | vyr.Mode.MATERIALS)
    assert (tmp_path / "words.obj").read_text().replace("words", "bits") == (tmp_path / "bits.obj").read_text()
    for words in ("shiny", "flat,", ""):
        with pytest.raises(ValueError, match="flat, smooth, texcoords, colors and materials"):
            model.save(tmp_path / "refused.obj", words)
    assert not (tmp_path / "refused.obj").exists()

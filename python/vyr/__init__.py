"""Wavefront OBJ/MTL models as NumPy arrays, read and prepared by the vyr library.

    >>> import vyr
    >>> model = vyr.load("car.obj")     # and the MTL file it names
    >>> model.vertices.shape            # (vertices, 3) float32, a view of the model's memory
    >>> model.faces                     # (triangles, 3) int64 vertex numbers from 0, a copy

Reading releases the GIL, so threads read files side by side. The library's warnings arrive as
Python warnings of category VyrWarning, each at the call that caused it; a file the library refuses
raises ReadError (ReadFileError, an OSError, when a file cannot be opened; ReadFormatError, a
ValueError, for bad content), whose message is the library's line.

Arrays of vectors (vertices, normals, uvs, facetnorms, colors) are views of the model's own memory,
numbered from 0 (the library's unused entry 0 left out); they keep the model alive, so they stay
valid after the model's name is dropped. An operation that changes an array in place changes what
the views show; one that replaces an array (weld, the normal and texture coordinate operations,
render) leaves the views taken before it on the old values, which live on as long as those views.
Every other attribute is a new copy at each read.
"""

import dataclasses
import enum
import json
import os
import stat
import warnings

from . import _vyr

__all__ = ["load", "loads", "Model", "Mode", "Given", "Group", "Material", "TextureMap", "Segment", "GpuArrays",
           "ReadError", "ReadFileError", "ReadFormatError", "SaveError", "RenderError", "VyrWarning"]
__version__ = "%d.%d.%d" % _vyr.VERSION


class VyrWarning(UserWarning):
    """A warning of the library: the line it would print, without its line end."""


class ReadError(Exception):
    """A file the library refuses. str(error) is the library's line, without its line end."""

    def __init__(self, line):
        super().__init__(line)
        self.line = line

    def __str__(self):
        return self.line


class ReadFileError(ReadError, OSError):
    """The OBJ file, or under strict=True its material library, cannot be opened or read as a file.
    errno, strerror and filename are set where the OBJ file itself cannot be opened."""


class ReadFormatError(ReadError, ValueError):
    """The file opens, but what it holds is refused (an unsupported keyword, a corner number outside
    its array, too many entries)."""


class SaveError(OSError):
    """A file that cannot be written. str(error) is the library's line, without its line end."""

    def __init__(self, line):
        super().__init__(line)
        self.line = line

    def __str__(self):
        return self.line


class RenderError(RuntimeError):
    """No OpenGL context without a display, or an OpenGL error while drawing."""


class Mode(enum.IntFlag):
    """What save() writes: the library's VyrMode bits."""
    FLAT_NORMALS = _vyr.FLAT_NORMALS
    SMOOTH_NORMALS = _vyr.SMOOTH_NORMALS
    TEXCOORDS = _vyr.TEXCOORDS
    COLORS = _vyr.COLORS
    MATERIALS = _vyr.MATERIALS


class Given(enum.IntFlag):
    """The statements a material gave beyond the first readers' ones: the library's VYR_GIVEN_ bits
    (VyrMaterial.given)."""
    EMISSION = _vyr.GIVEN_EMISSION
    TRANSMISSION = _vyr.GIVEN_TRANSMISSION
    REFRACTION = _vyr.GIVEN_REFRACTION
    OPACITY = _vyr.GIVEN_OPACITY
    ILLUM = _vyr.GIVEN_ILLUM
    SHARPNESS = _vyr.GIVEN_SHARPNESS
    ROUGHNESS = _vyr.GIVEN_ROUGHNESS
    METALLIC = _vyr.GIVEN_METALLIC
    SHEEN = _vyr.GIVEN_SHEEN
    CLEARCOAT = _vyr.GIVEN_CLEARCOAT
    CLEARCOATROUGHNESS = _vyr.GIVEN_CLEARCOATROUGHNESS
    ANISOTROPY = _vyr.GIVEN_ANISOTROPY
    ANISOTROPYROTATION = _vyr.GIVEN_ANISOTROPYROTATION


@dataclasses.dataclass(frozen=True)
class Group:
    """A g line's group: its name as the library keeps it, its triangles (numbers from 0) and its
    material (an index into Model.materials)."""
    name: str
    triangles: object
    material: int


@dataclasses.dataclass(frozen=True)
class TextureMap:
    """A texture map statement: keyword as the MTL file writes it ("map_Kd", "refl -type cube_top"),
    path as written, found: the file on disk the library finds for it, or None. The options hold the
    format's defaults where not given; given has the library's VYR_OPTION_ bits. type is the word of
    -type ("sphere", "cube_top", ...); a reflection's -type is its keyword instead."""
    keyword: str
    path: str
    found: object
    given: int
    blendu: bool
    blendv: bool
    colourcorrect: bool
    clamp: bool
    channel: object
    boost: float
    bumpmultiplier: float
    range: tuple
    offset: tuple
    scale: tuple
    turbulence: tuple
    resolution: int
    type: str


@dataclasses.dataclass(frozen=True)
class Material:
    """A material of the MTL file, field for field as VyrMaterial holds it; maps by keyword, only
    those the file gave; extra: the statements the library keeps unread, in file order."""
    name: str
    diffuse: tuple
    ambient: tuple
    specular: tuple
    shininess: float
    exponent: float
    given: Given
    emission: tuple
    transmission: tuple
    transmissionform: str
    transmissionfile: object
    refraction: float
    opacity: float
    halo: bool
    illum: int
    sharpness: float
    roughness: float
    metallic: float
    sheen: float
    clearcoat: float
    clearcoatroughness: float
    anisotropy: float
    anisotropyrotation: float
    maps: dict
    extra: list


class Segment(tuple):
    """A segment of an l line: (vertex, vertex, uv, uv), numbers from 0, -1 for no uv."""
    __slots__ = ()

    def __new__(cls, values):
        return super().__new__(cls, values)

    vertices = property(lambda self: self[:2], doc="The vertex numbers of its two ends.")
    uvs = property(lambda self: self[2:], doc="The texture coordinate numbers of its ends, -1 for none.")


@dataclasses.dataclass(frozen=True)
class GpuArrays:
    """The model as GPU buffers take it (Model.gpu_arrays): one GPU vertex per distinct corner,
    numbered from 0. positions, normals, uvs, colors: (GPU vertices, 3 or 2) float32, normals, uvs
    and colors None where the model has none; indices: uint32, 3 per triangle, draw by draw; draws:
    a structured array of material, object, first, count (in indices), vertexfirst and vertexcount
    (the GPU vertices its indices use); segments: (segments, 2) uint32 GPU vertices of the l lines;
    points: uint32 GPU vertices of the p lines; triangle_vertices: the triangles' GPU vertices are
    0 .. triangle_vertices - 1. Every array is a view of one record of the library's, kept alive by
    the views, and shares no memory with the model."""
    positions: object
    normals: object
    uvs: object
    colors: object
    indices: object
    draws: object
    segments: object
    points: object
    triangle_vertices: int


def _stripped(lines):
    return [line.rstrip("\n") for line in lines]


def _is_gltf(path):
    """Whether save() writes path as glTF: a name ending in .glb or .gltf, in any case."""
    return os.fsdecode(os.fspath(path)).lower().endswith((".glb", ".gltf"))


def _save_into(model, path, mode, lines):
    """What save() does, the save's message lines appended to lines, also when it raises."""
    if _is_gltf(path):
        if mode is not None:
            raise ValueError("save() takes no mode for glTF: a .glb or .gltf file holds what the model has")
        line, said = model._handle.save_gltf(os.fsencode(path))
    else:
        mode = Mode(model._handle.model_mode) if mode is None else _mode_of(mode)
        line, said = model._handle.save(os.fsencode(path), int(mode))
    lines += _stripped(said)
    if line is not None:
        raise SaveError(line.rstrip("\n"))


def _mode_of(mode):
    """A Mode from a Mode, its bits, or words as `vyr convert --mode` takes them ("smooth,materials")."""
    if not isinstance(mode, str):
        return Mode(mode)
    bits, known = _vyr.parse_mode(mode)
    if not known:
        raise ValueError("save() takes a mode of the words flat, smooth, texcoords, colors and materials, "
                         "separated by commas, not %r" % mode)
    return Mode(bits)


def _render_into(model, size, angle, flat, lines):
    """What render() does, the drawing's message lines appended to lines, also when it raises."""
    width, height = (int(side) for side in size)
    if width < 1 or height < 1:
        raise ValueError("render() needs a size of at least 1x1, not %dx%d" % (width, height))
    pixels, failure, said = model._handle.render(width, height, float(angle), bool(flat))
    lines += _stripped(said)
    if failure is not None:
        raise RenderError(failure)
    return pixels


def _load_into(path, strict, lines):
    """What load() reads, the read's message lines appended to lines, also when it raises. Unlike
    the warnings filters, this keeps the lines of threads that read side by side apart."""
    path = os.fsdecode(os.fspath(path))
    handle, line, said, failure = _vyr.load(os.fsencode(path), 0 if strict else _vyr.LOAD_MTL_OPTIONAL)
    lines += _stripped(said)
    if handle is None:
        raise _read_error(path, line, failure)
    return Model(handle)


def _warn(lines, stacklevel):
    for line in lines:
        warnings.warn(line.rstrip("\n"), VyrWarning, stacklevel=stacklevel + 1)


def _open_failure(path):
    """The OSError of opening path as a file to read, or None when it opens."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        return error
    try:
        if stat.S_ISDIR(os.fstat(descriptor).st_mode):
            return IsADirectoryError(21, os.strerror(21), path)
    finally:
        os.close(descriptor)
    return None


def _read_error(path, line, failure):
    """The exception of a refused read, by what the library says ended it; path is the OBJ file's,
    or None for text read from memory."""
    line = line.rstrip("\n")
    if failure == _vyr.LOAD_OUT_OF_MEMORY:
        return MemoryError(line)
    if failure != _vyr.LOAD_FILE_FAILED:
        return ReadFormatError(line)
    error = ReadFileError(line)
    # The OBJ file's own reason, where it is the file that failed (not its material library).
    reason = None if path is None else _open_failure(path)
    if reason is not None:
        error.errno, error.strerror, error.filename = reason.errno, reason.strerror, path
    return error


def load(path, strict=False):
    """Read the OBJ file at path, and the MTL file its mtllib line names, into a Model.

    A material library that cannot be read is a VyrWarning, unless strict, when it fails the read.
    The GIL is released while the file is read, and the read's warnings are given to this caller
    once it ends. Raises ReadFileError (an OSError) when a file cannot be opened or read,
    ReadFormatError (a ValueError) when its content is refused, both ReadError with the library's
    line, as the library tells them apart; MemoryError with the line when memory ran out.
    """
    lines = []
    try:
        return _load_into(path, strict, lines)
    finally:
        _warn(lines, 2)


def loads(obj_bytes, mtl_bytes=None, name="memory.obj", strict=False):
    """Read OBJ text (bytes) into a Model; every mtllib line reads mtl_bytes, or, with mtl_bytes
    None, fails as a missing file does (a VyrWarning unless strict). name stands for the path in
    messages and becomes Model.filepath. Releases the GIL while reading. Raises ReadFormatError (a
    ValueError, a ReadError) with the library's line when the text is refused, ReadFileError when
    strict and the material library is missing, and MemoryError when memory ran out."""
    obj = bytes(obj_bytes)
    mtl = None if mtl_bytes is None else bytes(mtl_bytes)
    flags = 0 if strict else _vyr.LOAD_MTL_OPTIONAL
    name = os.fsencode(name)
    handle, line, lines, failure = _vyr.loads(name, obj, mtl, flags)
    _warn(lines, 2)
    if handle is None:
        raise _read_error(None, line, failure)
    return Model(handle)


class Model:
    """A model read by load() or loads(). See the package's help for how its arrays share memory."""

    __slots__ = ("_handle",)

    def __init__(self, handle):
        self._handle = handle

    def __repr__(self):
        return "<vyr.Model %r: %d vertices, %d triangles, %d materials>" % (
            self.filepath, len(self.vertices), len(self._handle.faces), len(self._handle.materials))

    @property
    def filepath(self):
        """The path given to load(), or the name given to loads()."""
        return self._handle.filepath

    @property
    def mtllib(self):
        """The name from the last mtllib line, or None."""
        return self._handle.mtllib

    @property
    def vertices(self):
        """(vertices, 3) float32, a writable view of the model's vertices. fit_unit_cube, scale and
        render change it in place; weld replaces it (views from before keep the old vertices)."""
        return self._handle.vertices

    @property
    def normals(self):
        """(normals, 3) float32 view; (0, 3) without normals. vertex_normals,
        smoothing_group_normals and render replace it; flip_winding negates it in place."""
        return self._handle.normals

    @property
    def uvs(self):
        """(texture coordinates, 2) float32 view; (0, 2) without. planar_texcoords and
        sphere_texcoords replace it."""
        return self._handle.uvs

    @property
    def facetnorms(self):
        """(triangles, 3) float32 view of the facet normals (NaN for a degenerate triangle); (0, 3)
        until facet_normals. facet_normals and render replace it; flip_winding negates it in place."""
        return self._handle.facetnorms

    @property
    def colors(self):
        """(vertices, 3) float32 view of the vertex colours ((0, 3) when no v line has one);
        weld replaces it."""
        return self._handle.colors

    @property
    def faces(self):
        """(triangles, 3) int64 copy: each corner's vertex, numbered from 0, in file order."""
        return self._handle.faces

    @property
    def face_normals(self):
        """(triangles, 3) int64 copy: each corner's row of normals, -1 where it has none."""
        return self._handle.face_normals

    @property
    def face_uvs(self):
        """(triangles, 3) int64 copy: each corner's row of uvs, -1 where it has none."""
        return self._handle.face_uvs

    @property
    def face_facets(self):
        """(triangles,) int64 copy: each triangle's row of facetnorms, -1 before facet_normals."""
        return self._handle.face_facets

    @property
    def face_materials(self):
        """(triangles,) int64 copy: each triangle's material, an index into materials."""
        return self._handle.face_materials

    @property
    def face_objects(self):
        """(triangles,) int64 copy: each triangle's object, an index into objects (0 without o lines)."""
        return self._handle.face_objects

    @property
    def face_smoothing(self):
        """(triangles,) int64 copy: each triangle's smoothing group, 0 for none."""
        return self._handle.face_smoothing

    @property
    def groups(self):
        """The groups as Group records, in the order the file first named them."""
        return [Group(name, triangles, material) for name, triangles, material in self._handle.groups]

    @property
    def materials(self):
        """The materials as Material records, material 0 "default" first; [] without a library."""
        found = []
        for fields in self._handle.materials:
            fields["given"] = Given(fields["given"])
            fields["maps"] = {m["keyword"]: TextureMap(**m) for m in fields["maps"]}
            found.append(Material(**fields))
        return found

    @property
    def objects(self):
        """The object names of the o lines ("" first, for the faces before any); [] without."""
        return self._handle.objects

    @property
    def lines(self):
        """The segments of the l lines as Segment tuples (vertex, vertex, uv, uv), numbers from 0."""
        return [Segment(values) for values in self._handle.segments]

    @property
    def points(self):
        """The vertices of the p lines' corners, numbered from 0, in file order."""
        return self._handle.points

    def fit_unit_cube(self):
        """Centre the model's bounds on the origin and scale it into the cube -1..1, in place.
        Returns the factor."""
        factor, lines = self._handle.fit_unit_cube()
        _warn(lines, 2)
        return factor

    def scale(self, factor):
        """Multiply every vertex by factor, in place; normals are left alone."""
        _warn(self._handle.scale(float(factor)), 2)

    def flip_winding(self):
        """Reverse every triangle's winding and negate facet and vertex normals, in place."""
        _warn(self._handle.flip_winding(), 2)

    def facet_normals(self):
        """Compute one unit normal per triangle into facetnorms (a new array)."""
        _warn(self._handle.facet_normals(), 2)

    def vertex_normals(self, angle=90.0):
        """Replace normals with corner normals smoothed within angle degrees. Needs facet_normals()
        first (ValueError otherwise). A vertex no triangle uses is a VyrWarning."""
        _warn(self._handle.vertex_normals(float(angle)), 2)

    def smoothing_group_normals(self):
        """Replace normals with corner normals shared within the smoothing groups (s lines). Needs
        facet_normals() first (ValueError otherwise)."""
        _warn(self._handle.smoothing_group_normals(), 2)

    def planar_texcoords(self):
        """Replace uvs with a projection onto the x-z plane, one per vertex."""
        _warn(self._handle.planar_texcoords(), 2)

    def sphere_texcoords(self):
        """Replace uvs with sphere-map coordinates, one per normal. Needs normals (ValueError)."""
        _warn(self._handle.sphere_texcoords(), 2)

    def weld(self, tolerance):
        """Merge vertices closer than tolerance on every axis into a new vertices array (and colors);
        views taken before keep the old arrays."""
        _warn(self._handle.weld(float(tolerance)), 2)

    def save(self, path, mode=None):
        """Write the model as OBJ to path, with its MTL file beside it under Mode.MATERIALS. mode: a
        Mode, or its words as `vyr convert --mode` takes them ("smooth,materials"); None: what the model has (smooth normals, else flat ones; texture coordinates; materials).
        What the mode asks for and the model lacks is dropped with a VyrWarning. A path ending in
        .glb or .gltf is written as glTF 2.0 (vyrgltf.h): one GLB file, or the JSON with its .bin
        buffer and images beside it; mode must then be None, and a map not written is a VyrWarning.
        Raises SaveError (an OSError) with the library's line when a file cannot be written."""
        lines = []
        try:
            _save_into(self, path, mode, lines)
        finally:
            _warn(lines, 2)

    def render(self, size=(512, 512), angle=90.0, flat=False):
        """Draw the model as `vyr render` does, without a display: fitted, lit, turned by angle
        degrees about the vertical axis, with its diffuse maps. Returns (height, width, 4) uint8 RGBA,
        the top row first. The model is prepared in place as vyr render prepares it (fit_unit_cube,
        facet_normals, vertex_normals(90)). Raises RenderError when OpenGL cannot draw."""
        lines = []
        try:
            return _render_into(self, size, angle, flat, lines)
        finally:
            _warn(lines, 2)

    def gpu_arrays(self, by_object=False):
        """The model as GpuArrays: the triangles as the library draws them (a triangle two groups
        list, twice), each corner's normal its own, else its facet normal, else 0 0 0, and its
        texture coordinate its own, else 0 0. Draws by material, the GPU vertices numbered as
        first met; by_object: draws by object, then material, each object's GPU vertices one
        range of their own (every draw of the object gives it), the l and p lines' after all."""
        return GpuArrays(**self._handle.gpu_arrays(bool(by_object)))

    def info(self):
        """The model's description, as `vyr info --json` and the web package's info() give it, as a
        dict: counts, extents, groups in file order (their material by name), objects, smoothing
        groups, and the materials with all their values and maps. An infinity is float("inf"), NaN
        None."""
        return json.loads(self._handle.describe())

    def to_meshio(self):
        """The model as a meshio.Mesh (needs meshio): the vertices as points, the triangles, and the
        l and p lines as "line" and "vertex" cells; the vertex colours as point data "color"."""
        import meshio

        cells = [("triangle", self.faces)]
        segments = self._handle.segments
        if segments:
            cells.append(("line", [list(segment[:2]) for segment in segments]))
        points = self.points
        if points:
            cells.append(("vertex", [[point] for point in points]))
        point_data = {"color": self.colors} if self._handle.has_colors else {}
        return meshio.Mesh(self.vertices, cells, point_data=point_data)

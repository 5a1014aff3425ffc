"""Wavefront OBJ/MTL models as NumPy arrays, read and prepared by the vyr library."""

import dataclasses
import enum
import os
from typing import Dict, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, bytes, os.PathLike]
_Floats = npt.NDArray[np.float32]
_Indices = npt.NDArray[np.int64]

class VyrWarning(UserWarning): ...

class ReadError(Exception):
    line: str
    def __init__(self, line: str) -> None: ...

class ReadFileError(ReadError, OSError): ...
class ReadFormatError(ReadError, ValueError): ...

class SaveError(OSError):
    line: str
    def __init__(self, line: str) -> None: ...

class RenderError(RuntimeError): ...

class Mode(enum.IntFlag):
    FLAT_NORMALS: int
    SMOOTH_NORMALS: int
    TEXCOORDS: int
    COLORS: int
    MATERIALS: int

class Given(enum.IntFlag):
    EMISSION: int
    TRANSMISSION: int
    REFRACTION: int
    OPACITY: int
    ILLUM: int
    SHARPNESS: int
    ROUGHNESS: int
    METALLIC: int
    SHEEN: int
    CLEARCOAT: int
    CLEARCOATROUGHNESS: int
    ANISOTROPY: int
    ANISOTROPYROTATION: int

@dataclasses.dataclass(frozen=True)
class Group:
    name: str
    triangles: _Indices
    material: int

@dataclasses.dataclass(frozen=True)
class TextureMap:
    keyword: str
    path: str
    found: Optional[str]
    given: int
    blendu: bool
    blendv: bool
    colourcorrect: bool
    clamp: bool
    channel: Optional[str]
    boost: float
    bumpmultiplier: float
    range: Tuple[float, float]
    offset: Tuple[float, float, float]
    scale: Tuple[float, float, float]
    turbulence: Tuple[float, float, float]
    resolution: int

@dataclasses.dataclass(frozen=True)
class Material:
    name: str
    diffuse: Tuple[float, float, float, float]
    ambient: Tuple[float, float, float, float]
    specular: Tuple[float, float, float, float]
    shininess: float
    exponent: float
    given: Given
    emission: Tuple[float, float, float]
    transmission: Tuple[float, float, float]
    transmissionform: str
    transmissionfile: Optional[str]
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
    maps: Dict[str, TextureMap]
    extra: List[str]

@dataclasses.dataclass(frozen=True)
class GpuArrays:
    positions: _Floats
    normals: Optional[_Floats]
    uvs: Optional[_Floats]
    colors: Optional[_Floats]
    indices: npt.NDArray[np.uint32]
    draws: np.ndarray
    segments: npt.NDArray[np.uint32]
    points: npt.NDArray[np.uint32]
    triangle_vertices: int

class Segment(Tuple[int, int, int, int]):
    @property
    def vertices(self) -> Tuple[int, int]: ...
    @property
    def uvs(self) -> Tuple[int, int]: ...

def load(path: _Path, strict: bool = False) -> Model:
    """Read the OBJ file at path, and the MTL file it names, into a Model; the GIL is released
    while reading. Raises ReadFileError (OSError) or ReadFormatError (ValueError)."""

def loads(obj_bytes: bytes, mtl_bytes: Optional[bytes] = None, name: _Path = "memory.obj",
          strict: bool = False) -> Model:
    """Read OBJ text, and MTL text for its mtllib lines, into a Model."""

class Model:
    @property
    def filepath(self) -> str: ...
    @property
    def mtllib(self) -> Optional[str]: ...
    @property
    def vertices(self) -> _Floats:
        """(vertices, 3) view; weld replaces it."""
    @property
    def normals(self) -> _Floats:
        """(normals, 3) view; the normal operations and render replace it."""
    @property
    def uvs(self) -> _Floats:
        """(uvs, 2) view; the texture coordinate operations replace it."""
    @property
    def facetnorms(self) -> _Floats:
        """(triangles, 3) view after facet_normals; facet_normals and render replace it."""
    @property
    def colors(self) -> _Floats:
        """(vertices, 3) view of the vertex colours, (0, 3) without; weld replaces it."""
    @property
    def faces(self) -> _Indices:
        """(triangles, 3) copy: vertex numbers from 0."""
    @property
    def face_normals(self) -> _Indices: ...
    @property
    def face_uvs(self) -> _Indices: ...
    @property
    def face_facets(self) -> _Indices: ...
    @property
    def face_materials(self) -> _Indices: ...
    @property
    def face_objects(self) -> _Indices: ...
    @property
    def face_smoothing(self) -> _Indices: ...
    @property
    def groups(self) -> List[Group]: ...
    @property
    def materials(self) -> List[Material]: ...
    @property
    def objects(self) -> List[str]: ...
    @property
    def lines(self) -> List[Segment]: ...
    @property
    def points(self) -> List[int]: ...
    def fit_unit_cube(self) -> float: ...
    def scale(self, factor: float) -> None: ...
    def flip_winding(self) -> None: ...
    def facet_normals(self) -> None: ...
    def vertex_normals(self, angle: float = 90.0) -> None: ...
    def smoothing_group_normals(self) -> None: ...
    def planar_texcoords(self) -> None: ...
    def sphere_texcoords(self) -> None: ...
    def weld(self, tolerance: float) -> None: ...
    def save(self, path: _Path, mode: Optional[Union[Mode, int]] = None) -> None: ...
    def render(self, size: Tuple[int, int] = (512, 512), angle: float = 90.0, flat: bool = False) -> npt.NDArray[np.uint8]:
        """(height, width, 4) uint8 RGBA, top row first, drawn as `vyr render` draws."""
    def gpu_arrays(self, by_object: bool = False) -> GpuArrays:
        """Views of the library's GPU arrays: draws by material, or by object then material."""
    def info(self) -> dict:
        """What `vyr info --json` says of the model."""
    def to_meshio(self) -> "meshio.Mesh": ...  # type: ignore[name-defined]

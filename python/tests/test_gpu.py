"""Model.gpu_arrays against a de-indexing of the model's own arrays done here, and its views' life."""

import gc

import numpy as np
import pytest

import vyr
from conftest import BRONCO, FIXTURES

FILES = [BRONCO] + [FIXTURES / name for name in (
    "cornell_box.obj", "rabbit.obj", "groups.obj", "negative_indices.obj", "toyplane.obj")]


def drawn_triangles(model):
    """The triangles in the order the library draws them: groups newest first."""
    return np.concatenate([group.triangles for group in reversed(model.groups)])


def corners(model, triangles):
    """(triangles, 3, 8): each corner's position, normal (its own, else its facet normal, else 0)
    and texture coordinate (else 0), from the model's own arrays."""
    values = np.zeros((len(triangles), 3, 8), dtype=np.float32)
    values[:, :, 0:3] = model.vertices[model.faces[triangles]]
    normal = model.face_normals[triangles]
    own = normal >= 0
    values[:, :, 3:6][own] = model.normals[normal[own]]
    facet = np.repeat(model.face_facets[triangles][:, None], 3, axis=1)
    taken = ~own & (facet >= 0)
    values[:, :, 3:6][taken] = model.facetnorms[facet[taken]]
    uv = model.face_uvs[triangles]
    values[:, :, 6:8][uv >= 0] = model.uvs[uv[uv >= 0]]
    return values


def gpu_corners(arrays, indices):
    """The same for GPU vertices, 0 where an array is None."""
    values = np.zeros((len(indices) // 3, 3, 8), dtype=np.float32)
    values[:, :, 0:3] = arrays.positions[indices].reshape(-1, 3, 3)
    if arrays.normals is not None:
        values[:, :, 3:6] = arrays.normals[indices].reshape(-1, 3, 3)
    if arrays.uvs is not None:
        values[:, :, 6:8] = arrays.uvs[indices].reshape(-1, 3, 2)
    return values


def check_draws(model, arrays, keys, key_of_draw):
    """Every draw holds, in drawing order, the corners of the drawn triangles of its key, the draws
    in key order one after another, their indices inside their vertex range."""
    triangles = drawn_triangles(model)
    triangle_keys = keys(triangles)
    draws = arrays.draws
    expected_keys = sorted(set(map(tuple, triangle_keys)))
    assert [key_of_draw(draw) for draw in draws] == expected_keys
    assert list(draws["first"]) == list(np.concatenate([[0], np.cumsum(draws["count"])[:-1]]))
    assert draws["count"].sum() == len(arrays.indices)
    for draw, key in zip(draws, expected_keys):
        indices = arrays.indices[draw["first"]:draw["first"] + draw["count"]]
        assert indices.min() >= draw["vertexfirst"]
        assert indices.max() < draw["vertexfirst"] + draw["vertexcount"]
        mine = triangles[(triangle_keys == key).all(axis=1)]
        assert np.array_equal(gpu_corners(arrays, indices), corners(model, mine), equal_nan=True)


@pytest.mark.parametrize("facets", [False, True], ids=["as read", "facet normals"])
@pytest.mark.parametrize("path", FILES, ids=[path.name for path in FILES])
def test_the_draws_hold_the_models_corners(path, facets):
    model = vyr.load(path)
    if facets:
        model.facet_normals()
    by_material = model.gpu_arrays()
    assert (by_material.normals is None) == (len(model.normals) == 0 and not facets)
    assert (by_material.uvs is None) == (len(model.uvs) == 0)
    assert set(by_material.draws["object"]) <= {0}
    check_draws(model, by_material, lambda t: model.face_materials[t][:, None], lambda d: (d["material"],))
    by_object = model.gpu_arrays(by_object=True)
    check_draws(model, by_object, lambda t: np.stack([model.face_objects[t], model.face_materials[t]], axis=1),
                lambda d: (d["object"], d["material"]))
    # Each object's GPU vertices one range after the other's.
    ranges = sorted({(d["vertexfirst"], d["vertexcount"]) for d in by_object.draws})
    assert [first for first, _ in ranges] == list(np.concatenate([[0], np.cumsum([n for _, n in ranges])[:-1]]))
    assert sum(n for _, n in ranges) == by_object.triangle_vertices


def test_lines_and_points_take_their_vertices_unlit():
    model = vyr.loads(b"v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5\nvn 0 0 1\nf 1//1 2//1 3//1\nl 1/1 3/1\np 2\n")
    for by_object in (False, True):
        arrays = model.gpu_arrays(by_object=by_object)
        segment_ends = arrays.segments.reshape(-1)
        assert np.array_equal(arrays.positions[segment_ends], model.vertices[[0, 2]])
        assert np.array_equal(arrays.uvs[segment_ends], [[0.5, 0.5], [0.5, 0.5]])
        assert np.array_equal(arrays.normals[segment_ends], np.zeros((2, 3)))
        assert np.array_equal(arrays.positions[arrays.points], model.vertices[[1]])
        assert (arrays.segments >= arrays.triangle_vertices).all()


def test_the_arrays_are_views_of_one_record_that_outlives_the_model():
    model = vyr.load(FIXTURES / "cornell_box.obj")
    arrays = model.gpu_arrays()
    views = [arrays.positions, arrays.indices, arrays.draws]
    assert all(not view.flags.owndata for view in views)
    assert views[0].base is views[1].base is views[2].base
    copies = [view.copy() for view in views]
    del model, arrays
    gc.collect()
    for view, copy in zip(views, copies):
        assert np.array_equal(view, copy)

// A model as GPU buffers take it: one vertex per distinct corner (its position, normal, texture
// coordinate and colour together), and the triangles as indices into them, one range per material.
#ifndef VYR_WEB_MESH_H
#define VYR_WEB_MESH_H

#include "vyr.h"

#include <vector>

namespace vyrweb {

// The triangles of one material: indices first .. first + count - 1 of GpuMesh::indices.
struct DrawRange {
    uint32_t material;
    uint32_t first;
    uint32_t count;
};

// Arrays of one entry per GPU vertex; an array the model has nothing for is empty.
struct GpuMesh {
    std::vector<float> positions; // 3 per vertex
    std::vector<float> normals;   // 3 per vertex: the corner's normal, else its facet normal, else 0 0 0
    std::vector<float> uvs;       // 2 per vertex; 0 0 where a corner has none
    std::vector<float> colors;    // 3 per vertex, its model vertex's colour
    std::vector<uint32_t> indices;
    std::vector<DrawRange> draws; // by material number, materials without triangles left out
    std::vector<uint32_t> segments; // 2 GPU vertices per segment of the l lines, in file order
    std::vector<uint32_t> points;   // 1 GPU vertex per corner of the p lines, in file order
};

// The triangles as vyrDraw draws them, group by group (a triangle two groups list, twice), each in
// the material it draws in, the ranges in material order; the GPU vertices numbered as their corners
// are first met in drawing order. Then the segments' ends and the points, drawn unlit: a corner
// without a normal (and, for a point, without a texture coordinate), numbered after the triangles'
// so that those keep their numbers, and sharing a GPU vertex with a triangle's corner only where that
// has no normal either.
GpuMesh buildGpuMesh(const VyrModel* model);

} // namespace vyrweb

#endif

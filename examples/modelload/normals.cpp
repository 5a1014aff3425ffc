// Facet normals, and per-corner normals smoothed within a crease angle.
#include "internal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

float* vectorAt(float* vectors, uint32_t index)
{
    return vectors + 3 * static_cast<size_t>(index);
}

// The uses of every vertex, as corner numbers (3 * triangle + corner), in one flat array: vertex v's
// uses are corners[first[v]] up to corners[first[v + 1]]. Highest-numbered triangle first, so a
// vertex's first use names its reference triangle; within one triangle its corners run in corner
// order, so a triangle that names the vertex twice has each of those corners served once.
struct VertexUses {
    std::vector<size_t> first;
    std::vector<uint32_t> corners;
};

VertexUses collectUses(const VyrModel* model)
{
    VertexUses uses;
    uses.first.assign(static_cast<size_t>(model->vertexcount) + 2, 0);
    uses.corners.resize(3 * static_cast<size_t>(model->trianglecount));
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (int c = 0; c < 3; c++)
            uses.first[model->triangles[t].vertexidx[c]]++;
    // Each first[v] becomes the end of v's range; placing moves it back to the start.
    for (size_t v = 1; v < uses.first.size(); v++)
        uses.first[v] += uses.first[v - 1];
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (int c = 2; c >= 0; c--)
            uses.corners[--uses.first[model->triangles[t].vertexidx[c]]] = 3 * t + c;
    return uses;
}

} // namespace

void vyrComputeFacetNormals(VyrModel* model)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    std::free(model->facetnorms);
    model->facetnormcount = model->trianglecount;
    // Zero-filled, like every vector array the library makes, so that entry 0 holds no garbage.
    model->facetnorms = static_cast<float*>(
        std::calloc(static_cast<size_t>(model->facetnormcount) + 1, 3 * sizeof(float)));
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        VyrTriangle& triangle = model->triangles[t];
        triangle.facetidx = t + 1;
        const float* p0 = vectorAt(model->vertices, triangle.vertexidx[0]);
        const float* p1 = vectorAt(model->vertices, triangle.vertexidx[1]);
        const float* p2 = vectorAt(model->vertices, triangle.vertexidx[2]);
        float u[3], v[3];
        for (int axis = 0; axis < 3; axis++) {
            u[axis] = p1[axis] - p0[axis];
            v[axis] = p2[axis] - p0[axis];
        }
        float* normal = vectorAt(model->facetnorms, triangle.facetidx);
        vyrCross3(u, v, normal);
        vyrNormalize3(normal);
    }
}

void vyrVertexNormals(VyrModel* model, float angle)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->facetnorms);
    // The cosine of the double argument, so that 90 degrees gives 1.7948968e-09 and 180 exactly -1.
    float threshold = static_cast<float>(std::cos(angle * 3.14159265 / 180.0));

    // At most one new normal per corner; the array is shrunk to what was used at the end.
    std::free(model->normals);
    float* normals = static_cast<float*>(
        std::calloc(3 * static_cast<size_t>(model->trianglecount) + 1, 3 * sizeof(float)));
    VertexUses uses = collectUses(model);
    std::vector<unsigned char> averaged(uses.corners.size());
    auto facetOf = [model](uint32_t corner) {
        return vectorAt(model->facetnorms, model->triangles[corner / 3].facetidx);
    };

    uint32_t next = 1;
    for (uint32_t v = 1; v <= model->vertexcount; v++) {
        size_t begin = uses.first[v], end = uses.first[v + 1];
        if (begin == end) {
            vyr::report(stderr, "vyrVertexNormals(): vertex w/o a triangle\n");
            continue;
        }
        const float* reference = facetOf(uses.corners[begin]);
        float average[3] = {0, 0, 0};
        bool summed = false;
        for (size_t i = begin; i < end; i++) {
            const float* facet = facetOf(uses.corners[i]);
            // A NaN facet fails the comparison, so a degenerate triangle is never averaged.
            averaged[i] = vyrDot3(facet, reference) > threshold;
            if (averaged[i]) {
                for (int axis = 0; axis < 3; axis++)
                    average[axis] += facet[axis];
                summed = true;
            }
        }
        uint32_t smoothed = 0;
        if (summed) {
            vyrNormalize3(average);
            smoothed = next++;
            std::memcpy(vectorAt(normals, smoothed), average, sizeof average);
        }
        for (size_t i = begin; i < end; i++) {
            uint32_t corner = uses.corners[i];
            uint32_t index = smoothed;
            if (!averaged[i]) {
                index = next++;
                std::memcpy(vectorAt(normals, index), facetOf(corner), 3 * sizeof(float));
            }
            model->triangles[corner / 3].normalidx[corner % 3] = index;
        }
    }

    model->normalcount = next - 1;
    model->normals = static_cast<float*>(
        std::realloc(normals, 3 * sizeof(float) * (static_cast<size_t>(model->normalcount) + 1)));
}

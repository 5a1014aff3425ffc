// Small models built by hand for the geometry tests, malloc'ed as vyrReadOBJ would, so that
// vyrFreeModel releases them.
#ifndef VYR_TEST_HANDMODEL_H
#define VYR_TEST_HANDMODEL_H

#include "vyr.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace vyrtest {

using Vec3 = std::array<float, 3>;
using Corners = std::array<uint32_t, 3>;

// A malloc'ed vector array of vectors.size() + 1 entries, entry 0 zero.
inline float* vectorArray(const std::vector<Vec3>& vectors)
{
    float* array = static_cast<float*>(std::calloc(3 * (vectors.size() + 1), sizeof(float)));
    for (size_t i = 0; i < vectors.size(); i++)
        std::memcpy(array + 3 * (i + 1), vectors[i].data(), 3 * sizeof(float));
    return array;
}

// A malloc'ed vector array of entries width floats wide, from the values of entries 1.. given flat;
// entry 0 zero.
inline float* vectorArray(std::initializer_list<float> values, int width)
{
    float* array = static_cast<float*>(std::calloc(values.size() + width, sizeof(float)));
    std::memcpy(array + width, values.begin(), values.size() * sizeof(float));
    return array;
}

// Vertices 1.. in the order given; triangles by vertex number, every other index 0.
inline VyrModel* handModel(const std::vector<Vec3>& vertices, const std::vector<Corners>& triangles)
{
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    model->vertexcount = static_cast<uint32_t>(vertices.size());
    model->vertices = vectorArray(vertices);
    model->trianglecount = static_cast<uint32_t>(triangles.size());
    model->triangles = static_cast<VyrTriangle*>(std::calloc(triangles.size(), sizeof(VyrTriangle)));
    for (size_t t = 0; t < triangles.size(); t++)
        std::memcpy(model->triangles[t].vertexidx, triangles[t].data(), sizeof(Corners));
    return model;
}

// Replaces one of the model's run tables (materialruns, objectruns or smoothingruns and its count)
// with a malloc'ed copy of runs; NULL for none, as the record keeps a value that never leaves 0.
inline void setRuns(VyrRun** table, uint32_t* count, const std::vector<VyrRun>& runs)
{
    std::free(*table);
    *table = nullptr;
    *count = static_cast<uint32_t>(runs.size());
    if (runs.empty())
        return;
    *table = static_cast<VyrRun*>(std::malloc(runs.size() * sizeof(VyrRun)));
    std::memcpy(*table, runs.data(), runs.size() * sizeof(VyrRun));
}

inline Vec3 vectorAt(const float* array, uint32_t index)
{
    return {array[3 * index], array[3 * index + 1], array[3 * index + 2]};
}

// An empty vector's data() may be null, which memcmp must not be given.
inline bool sameBits(const void* a, const void* b, size_t size)
{
    return size == 0 || std::memcmp(a, b, size) == 0;
}

} // namespace vyrtest

#endif

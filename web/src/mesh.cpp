#include "mesh.h"

#include <cstring>
#include <unordered_map>

namespace {

// A corner as a GPU vertex: the model vertex, the normal (a smooth normal's number, else a facet
// normal's with kFacet set, else 0) and the texture coordinate.
struct CornerKey {
    uint32_t vertex;
    uint32_t uv;
    uint64_t normal;
    bool operator==(const CornerKey& other) const
    {
        return vertex == other.vertex && normal == other.normal && uv == other.uv;
    }
};

constexpr uint64_t kFacet = uint64_t{1} << 32;
constexpr uint32_t kNone = UINT32_MAX;

struct CornerHash {
    size_t operator()(const CornerKey& key) const
    {
        uint64_t h = key.vertex * 0x9E3779B97F4A7C15ull;
        h ^= key.normal + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= key.uv + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Numbers GPU vertices. Most model vertices appear with one normal and texture coordinate only,
// so the first key met for each vertex is kept beside it and only the others go to a hash table.
struct FirstKey {
    uint64_t normal;
    uint32_t uv;
    uint32_t index; // the GPU vertex, or kNone before the vertex is met
};

struct Numbering {
    std::vector<FirstKey> first; // by model vertex
    std::unordered_map<CornerKey, uint32_t, CornerHash> others;
    std::vector<CornerKey> keys; // by GPU vertex
};

CornerKey cornerKey(const VyrModel* model, const VyrTriangle& triangle, int corner)
{
    uint64_t normal = 0;
    if (model->normals && triangle.normalidx[corner])
        normal = triangle.normalidx[corner];
    else if (model->facetnorms && triangle.facetidx)
        normal = kFacet | triangle.facetidx;
    uint32_t uv = model->uvs ? triangle.uvidx[corner] : 0;
    return CornerKey{triangle.vertexidx[corner], uv, normal};
}

uint32_t addVertex(Numbering* numbering, const CornerKey& key)
{
    numbering->keys.push_back(key);
    return static_cast<uint32_t>(numbering->keys.size() - 1);
}

// The arrays of the GPU vertices, filled once they are all numbered.
void fillArrays(const VyrModel* model, const std::vector<CornerKey>& keys, vyrweb::GpuMesh* mesh)
{
    const size_t count = keys.size();
    mesh->positions.resize(3 * count);
    for (size_t i = 0; i < count; i++)
        std::memcpy(&mesh->positions[3 * i], &model->vertices[3 * size_t(keys[i].vertex)], 3 * sizeof(float));
    if (model->normals || model->facetnorms) {
        mesh->normals.resize(3 * count); // 0 0 0 where a corner has no normal
        for (size_t i = 0; i < count; i++) {
            const uint64_t normal = keys[i].normal;
            if (normal & kFacet)
                std::memcpy(&mesh->normals[3 * i], &model->facetnorms[3 * size_t(normal & ~kFacet)], 3 * sizeof(float));
            else if (normal)
                std::memcpy(&mesh->normals[3 * i], &model->normals[3 * size_t(normal)], 3 * sizeof(float));
        }
    }
    if (model->uvs) {
        mesh->uvs.resize(2 * count); // 0 0 where a corner has no texture coordinate
        for (size_t i = 0; i < count; i++)
            if (keys[i].uv)
                std::memcpy(&mesh->uvs[2 * i], &model->uvs[2 * size_t(keys[i].uv)], 2 * sizeof(float));
    }
    if (model->colors) {
        mesh->colors.resize(3 * count);
        for (size_t i = 0; i < count; i++)
            std::memcpy(&mesh->colors[3 * i], &model->colors[3 * size_t(keys[i].vertex)], 3 * sizeof(float));
    }
}

// Inlined into every caller: the triangles' loop runs it for every corner, and with more than one
// caller the compiler would otherwise call it (a fifth more time on big.obj).
inline __attribute__((always_inline)) uint32_t gpuVertex(Numbering* numbering, const CornerKey& key)
{
    FirstKey& first = numbering->first[key.vertex];
    if (first.index == kNone) {
        first = FirstKey{key.normal, key.uv, addVertex(numbering, key)};
        return first.index;
    }
    if (first.normal == key.normal && first.uv == key.uv)
        return first.index;
    auto found = numbering->others.find(key);
    if (found != numbering->others.end())
        return found->second;
    uint32_t index = addVertex(numbering, key);
    numbering->others.emplace(key, index);
    return index;
}

// Calls each(triangle, material) for every triangle vyrDraw draws, in its order, with the material
// it draws it in.
template <typename Each>
void forEachDrawn(const VyrModel* model, Each each)
{
    for (const VyrGroup* group = model->groups; group; group = group->next)
        for (uint32_t i = 0; i < group->trianglecount; i++) {
            uint32_t triangle = group->triangleidx[i];
            each(triangle, model->materialruns ? vyrTriangleMaterial(model, triangle) : group->material);
        }
}

} // namespace

namespace vyrweb {

GpuMesh buildGpuMesh(const VyrModel* model)
{
    GpuMesh mesh;
    const uint32_t materials = model->materialcount ? model->materialcount : 1;
    std::vector<uint32_t> next(materials + 1, 0);
    forEachDrawn(model, [&](uint32_t, uint32_t material) { next[material + 1] += 3; });
    for (uint32_t m = 0; m < materials; m++) {
        if (next[m + 1])
            mesh.draws.push_back(DrawRange{m, next[m], next[m + 1]});
        next[m + 1] += next[m];
    }
    const size_t vertices = model->vertexcount;
    mesh.indices.resize(next[materials]);
    Numbering numbering{std::vector<FirstKey>(vertices + 1, FirstKey{0, 0, kNone}), {}, {}};
    // Most models have about one GPU vertex per model vertex.
    numbering.keys.reserve(vertices);
    forEachDrawn(model, [&](uint32_t t, uint32_t material) {
        const VyrTriangle& triangle = model->triangles[t];
        uint32_t* corners = &mesh.indices[next[material]];
        for (int c = 0; c < 3; c++)
            corners[c] = gpuVertex(&numbering, cornerKey(model, triangle, c));
        next[material] += 3;
    });
    for (uint32_t i = 0; i < model->segmentcount; i++) {
        const VyrSegment& segment = model->segments[i];
        for (int end = 0; end < 2; end++) {
            const uint32_t uv = model->uvs ? segment.uvidx[end] : 0;
            mesh.segments.push_back(gpuVertex(&numbering, CornerKey{segment.vertexidx[end], uv, 0}));
        }
    }
    for (uint32_t i = 0; i < model->pointcount; i++)
        mesh.points.push_back(gpuVertex(&numbering, CornerKey{model->points[i], 0, 0}));
    fillArrays(model, numbering.keys, &mesh);
    return mesh;
}

} // namespace vyrweb

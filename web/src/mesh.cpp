#include "mesh.h"

#include <unordered_map>

namespace {

// A corner as a GPU vertex: the model vertex, the normal (a smooth normal's number, else a facet
// normal's with kFacet set, else 0) and the texture coordinate.
struct CornerKey {
    uint32_t vertex;
    uint64_t normal;
    uint32_t uv;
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
struct Numbering {
    const VyrModel* model;
    std::vector<uint32_t> firstIndex; // by model vertex: the GPU vertex of its first key, or kNone
    std::vector<CornerKey> firstKey;
    std::unordered_map<CornerKey, uint32_t, CornerHash> others;
    vyrweb::GpuMesh* mesh;
};

CornerKey cornerKey(const VyrModel* model, const VyrTriangle& triangle, int corner)
{
    uint64_t normal = 0;
    if (model->normals && triangle.normalidx[corner])
        normal = triangle.normalidx[corner];
    else if (model->facetnorms && triangle.facetidx)
        normal = kFacet | triangle.facetidx;
    uint32_t uv = model->uvs ? triangle.uvidx[corner] : 0;
    return CornerKey{triangle.vertexidx[corner], normal, uv};
}

void append(std::vector<float>* to, const float* from, int count)
{
    to->insert(to->end(), from, from + count);
}

uint32_t addVertex(Numbering* numbering, const CornerKey& key)
{
    const VyrModel* model = numbering->model;
    vyrweb::GpuMesh* mesh = numbering->mesh;
    const uint32_t index = static_cast<uint32_t>(mesh->positions.size() / 3);
    append(&mesh->positions, &model->vertices[3 * size_t(key.vertex)], 3);
    if (model->normals || model->facetnorms) {
        static const float none[3] = {0, 0, 0};
        const float* normal = none;
        if (key.normal & kFacet)
            normal = &model->facetnorms[3 * size_t(key.normal & ~kFacet)];
        else if (key.normal)
            normal = &model->normals[3 * size_t(key.normal)];
        append(&mesh->normals, normal, 3);
    }
    if (model->uvs) {
        static const float origin[2] = {0, 0};
        append(&mesh->uvs, key.uv ? &model->uvs[2 * size_t(key.uv)] : origin, 2);
    }
    if (model->colors)
        append(&mesh->colors, &model->colors[3 * size_t(key.vertex)], 3);
    return index;
}

uint32_t gpuVertex(Numbering* numbering, const CornerKey& key)
{
    uint32_t& first = numbering->firstIndex[key.vertex];
    if (first == kNone) {
        numbering->firstKey[key.vertex] = key;
        first = addVertex(numbering, key);
        return first;
    }
    if (numbering->firstKey[key.vertex] == key)
        return first;
    auto found = numbering->others.find(key);
    if (found != numbering->others.end())
        return found->second;
    uint32_t index = addVertex(numbering, key);
    numbering->others.emplace(key, index);
    return index;
}

// Every triangle vyrDraw draws, in its order, with the material it draws it in.
struct Listed {
    uint32_t triangle;
    uint32_t material;
};

std::vector<Listed> listTriangles(const VyrModel* model)
{
    std::vector<Listed> listed;
    for (const VyrGroup* group = model->groups; group; group = group->next)
        for (uint32_t i = 0; i < group->trianglecount; i++) {
            uint32_t triangle = group->triangleidx[i];
            uint32_t material = model->materialruns ? vyrTriangleMaterial(model, triangle) : group->material;
            listed.push_back(Listed{triangle, material});
        }
    return listed;
}

} // namespace

namespace vyrweb {

GpuMesh buildGpuMesh(const VyrModel* model)
{
    GpuMesh mesh;
    const std::vector<Listed> listed = listTriangles(model);
    const uint32_t materials = model->materialcount ? model->materialcount : 1;
    std::vector<uint32_t> starts(materials + 1, 0);
    for (const Listed& entry : listed)
        starts[entry.material + 1] += 3;
    for (uint32_t m = 0; m < materials; m++) {
        if (starts[m + 1])
            mesh.draws.push_back(DrawRange{m, starts[m], starts[m + 1]});
        starts[m + 1] += starts[m];
    }
    mesh.indices.resize(listed.size() * 3);
    Numbering numbering{model, std::vector<uint32_t>(size_t(model->vertexcount) + 1, kNone),
                        std::vector<CornerKey>(size_t(model->vertexcount) + 1), {}, &mesh};
    // Corners are numbered material by material, so that each range's vertices lie together.
    std::vector<uint32_t> order(listed.size());
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < listed.size(); i++) {
        order[next[listed[i].material] / 3] = static_cast<uint32_t>(i);
        next[listed[i].material] += 3;
    }
    for (size_t slot = 0; slot < order.size(); slot++) {
        const VyrTriangle& triangle = model->triangles[listed[order[slot]].triangle];
        for (int c = 0; c < 3; c++)
            mesh.indices[3 * slot + c] = gpuVertex(&numbering, cornerKey(model, triangle, c));
    }
    return mesh;
}

} // namespace vyrweb

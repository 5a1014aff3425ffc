// The GPU arrays: a model de-indexed for GPU buffers, one GPU vertex per distinct corner.
#include "base.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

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
    // The first GPU vertex of the range being numbered: a corner shares only a vertex numbered
    // from here on, so that a range starts with none of an earlier one's.
    uint32_t rangeFirst;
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

// Whether a GPU vertex a key was given belongs to the range being numbered: one unsigned compare,
// since numbers below rangeFirst wrap around past kNone - rangeFirst, where kNone itself lands.
inline bool inRange(const Numbering* numbering, uint32_t index)
{
    return index - numbering->rangeFirst < kNone - numbering->rangeFirst;
}

uint32_t addVertex(Numbering* numbering, const CornerKey& key)
{
    numbering->keys.push_back(key);
    return static_cast<uint32_t>(numbering->keys.size() - 1);
}

// Inlined into every caller: the triangles' loop runs it for every corner, and with more than one
// caller the compiler would otherwise call it (a fifth more time on big.obj).
inline __attribute__((always_inline)) uint32_t gpuVertex(Numbering* numbering, const CornerKey& key)
{
    FirstKey& first = numbering->first[key.vertex];
    if (!inRange(numbering, first.index)) {
        first = FirstKey{key.normal, key.uv, addVertex(numbering, key)};
        return first.index;
    }
    if (first.normal == key.normal && first.uv == key.uv)
        return first.index;
    auto found = numbering->others.find(key);
    if (found == numbering->others.end())
        return numbering->others.emplace(key, addVertex(numbering, key)).first->second;
    if (!inRange(numbering, found->second))
        found->second = addVertex(numbering, key);
    return found->second;
}

uint32_t count32(size_t count)
{
    return static_cast<uint32_t>(count);
}

// count zero-filled entries, or NULL for none.
template <typename T>
T* entries(size_t count)
{
    return count ? vyr::allocateArray<T>(count) : nullptr;
}

// Calls each(triangle, material) for every triangle vyrDraw draws, in its order, with the material
// it draws it in.
template <typename Each>
void forEachDrawn(const VyrModel* model, Each each)
{
    for (const VyrGroup* group = model->groups; group; group = group->next)
        for (uint32_t i = 0; i < group->trianglecount; i++)
            each(group->triangleidx[i], vyr::drawnMaterial(model, *group, i));
}

// Inlined for the same reason as gpuVertex: its two callers would make it a call per triangle.
inline __attribute__((always_inline)) void numberCorners(const VyrModel* model, uint32_t triangle, Numbering* numbering, uint32_t* corners)
{
    const VyrTriangle& corner = model->triangles[triangle];
    for (int c = 0; c < 3; c++)
        corners[c] = gpuVertex(numbering, cornerKey(model, corner, c));
}

// The draws in material order, the GPU vertices numbered in drawing order.
void drawByMaterial(const VyrModel* model, Numbering* numbering, VyrGpuArrays* arrays)
{
    const uint32_t materials = model->materialcount ? model->materialcount : 1;
    std::vector<uint32_t> next(materials + 1, 0);
    forEachDrawn(model, [&](uint32_t, uint32_t material) { next[material + 1] += 3; });
    arrays->drawcount = count32(std::count_if(next.begin() + 1, next.end(), [](uint32_t n) { return n > 0; }));
    arrays->draws = entries<VyrGpuDraw>(arrays->drawcount);
    VyrGpuDraw* draw = arrays->draws;
    for (uint32_t m = 0; m < materials; m++) {
        if (next[m + 1])
            *draw++ = VyrGpuDraw{m, 0, next[m], next[m + 1], 0, 0};
        next[m + 1] += next[m];
    }
    arrays->indexcount = next[materials];
    arrays->indices = entries<uint32_t>(arrays->indexcount);
    forEachDrawn(model, [&](uint32_t triangle, uint32_t material) {
        numberCorners(model, triangle, numbering, &arrays->indices[next[material]]);
        next[material] += 3;
    });
    for (uint32_t d = 0; d < arrays->drawcount; d++)
        arrays->draws[d].vertexcount = count32(numbering->keys.size());
}

struct DrawnTriangle {
    uint32_t triangle;
    uint32_t object;
    uint32_t material;
};
// The drawn triangles are listed in the index array itself, each where its three indices go: the
// list costs no memory of its own, and numbering a triangle reads its entry before writing over it.
static_assert(sizeof(DrawnTriangle) == 3 * sizeof(uint32_t), "an entry fills a triangle's indices");

DrawnTriangle drawnAt(const uint32_t* indices, size_t i)
{
    DrawnTriangle entry;
    std::memcpy(&entry, indices + 3 * i, sizeof entry);
    return entry;
}

void setDrawnAt(uint32_t* indices, size_t i, const DrawnTriangle& entry)
{
    std::memcpy(indices + 3 * i, &entry, sizeof entry);
}

size_t drawnCount(const VyrModel* model)
{
    size_t count = 0;
    for (const VyrGroup* group = model->groups; group; group = group->next)
        count += group->trianglecount;
    return count;
}

// Lists every triangle drawn in indices, ordered by object, then material, each in drawing order
// within. Triangles that come object by object, as files mostly list them, stay where they are;
// others are sorted by object through a copy.
void listDrawnByObject(const VyrModel* model, uint32_t* indices)
{
    const uint32_t objects = model->objectcount ? model->objectcount : 1;
    std::vector<uint32_t> start(objects + 1, 0);
    size_t count = 0;
    bool byObject = true;
    forEachDrawn(model, [&](uint32_t triangle, uint32_t material) {
        const uint32_t object = vyrTriangleObject(model, triangle);
        byObject = byObject && (count == 0 || drawnAt(indices, count - 1).object <= object);
        setDrawnAt(indices, count++, DrawnTriangle{triangle, object, material});
        start[object + 1]++;
    });
    for (uint32_t o = 0; o < objects; o++)
        start[o + 1] += start[o];
    if (!byObject) {
        const std::vector<uint32_t> drawn(indices, indices + 3 * count);
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        for (size_t i = 0; i < count; i++) {
            const DrawnTriangle entry = drawnAt(drawn.data(), i);
            setDrawnAt(indices, next[entry.object]++, entry);
        }
    }
    DrawnTriangle* const list = reinterpret_cast<DrawnTriangle*>(indices);
    const auto byMaterial = [](const DrawnTriangle& a, const DrawnTriangle& b) { return a.material < b.material; };
    for (uint32_t o = 0; o < objects; o++) {
        DrawnTriangle* const from = list + start[o];
        DrawnTriangle* const to = list + start[o + 1];
        if (!std::is_sorted(from, to, byMaterial))
            std::stable_sort(from, to, byMaterial);
    }
}

// The draws by object, then material, each object's GPU vertices a range of their own.
void drawByObject(const VyrModel* model, Numbering* numbering, VyrGpuArrays* arrays)
{
    const size_t count = drawnCount(model);
    std::vector<VyrGpuDraw> draws;
    arrays->indexcount = count32(3 * count);
    arrays->indices = entries<uint32_t>(arrays->indexcount);
    listDrawnByObject(model, arrays->indices);
    DrawnTriangle drawn = count ? drawnAt(arrays->indices, 0) : DrawnTriangle{};
    for (size_t i = 0; i < count;) {
        const uint32_t object = drawn.object;
        const size_t objectDraws = draws.size();
        numbering->rangeFirst = count32(numbering->keys.size());
        for (; i < count && drawn.object == object; i++) {
            if (draws.size() == objectDraws || drawn.material != draws.back().material)
                draws.push_back(VyrGpuDraw{drawn.material, object, count32(3 * i), 0, numbering->rangeFirst, 0});
            draws.back().count += 3;
            const uint32_t triangle = drawn.triangle;
            if (i + 1 < count)
                drawn = drawnAt(arrays->indices, i + 1);
            numberCorners(model, triangle, numbering, &arrays->indices[3 * i]);
        }
        for (size_t d = objectDraws; d < draws.size(); d++)
            draws[d].vertexcount = count32(numbering->keys.size()) - numbering->rangeFirst;
    }
    arrays->drawcount = count32(draws.size());
    arrays->draws = entries<VyrGpuDraw>(draws.size());
    std::copy(draws.begin(), draws.end(), arrays->draws);
}

// The segments' ends and the points, unlit: without normals, and the points without texture
// coordinates.
void numberLinesAndPoints(const VyrModel* model, Numbering* numbering, VyrGpuArrays* arrays)
{
    arrays->segmentcount = model->segmentcount;
    arrays->segments = entries<uint32_t>(2 * size_t(model->segmentcount));
    for (uint32_t i = 0; i < model->segmentcount; i++) {
        const VyrSegment& segment = model->segments[i];
        for (int end = 0; end < 2; end++) {
            const uint32_t uv = model->uvs ? segment.uvidx[end] : 0;
            arrays->segments[2 * i + end] = gpuVertex(numbering, CornerKey{segment.vertexidx[end], uv, 0});
        }
    }
    arrays->pointcount = model->pointcount;
    arrays->points = entries<uint32_t>(model->pointcount);
    for (uint32_t i = 0; i < model->pointcount; i++)
        arrays->points[i] = gpuVertex(numbering, CornerKey{model->points[i], 0, 0});
}

// The arrays of the GPU vertices, filled once they are all numbered.
void fillAttributes(const VyrModel* model, const std::vector<CornerKey>& keys, VyrGpuArrays* arrays)
{
    const size_t count = keys.size();
    arrays->vertexcount = count32(count);
    arrays->positions = entries<float>(3 * count);
    for (size_t i = 0; i < count; i++)
        std::memcpy(&arrays->positions[3 * i], &model->vertices[3 * size_t(keys[i].vertex)], 3 * sizeof(float));
    if (model->normals || model->facetnorms) {
        arrays->normals = entries<float>(3 * count); // 0 0 0 where a corner has no normal
        for (size_t i = 0; i < count; i++) {
            const uint64_t normal = keys[i].normal;
            if (normal & kFacet)
                std::memcpy(&arrays->normals[3 * i], &model->facetnorms[3 * size_t(normal & ~kFacet)], 3 * sizeof(float));
            else if (normal)
                std::memcpy(&arrays->normals[3 * i], &model->normals[3 * size_t(normal)], 3 * sizeof(float));
        }
    }
    if (model->uvs) {
        arrays->uvs = entries<float>(2 * count); // 0 0 where a corner has no texture coordinate
        for (size_t i = 0; i < count; i++)
            if (keys[i].uv)
                std::memcpy(&arrays->uvs[2 * i], &model->uvs[2 * size_t(keys[i].uv)], 2 * sizeof(float));
    }
    if (model->colors) {
        arrays->colors = entries<float>(3 * count);
        for (size_t i = 0; i < count; i++)
            std::memcpy(&arrays->colors[3 * i], &model->colors[3 * size_t(keys[i].vertex)], 3 * sizeof(float));
    }
}

// Frees the look-up from model vertex and corner to GPU vertex, which only numbering needs.
void releaseLookUp(Numbering* numbering)
{
    std::vector<FirstKey>().swap(numbering->first);
    decltype(numbering->others)().swap(numbering->others);
}

struct FreeArrays {
    void operator()(VyrGpuArrays* arrays) const { vyrFreeGpuArrays(arrays); }
};

} // namespace

VyrGpuArrays* vyrGpuArrays(const VyrModel* model, uint32_t flags)
{
    VYR_ASSERT(model);
    try {
        std::unique_ptr<VyrGpuArrays, FreeArrays> arrays(vyr::allocateArray<VyrGpuArrays>(1));
        const size_t vertices = model->vertexcount;
        Numbering numbering{std::vector<FirstKey>(vertices + 1, FirstKey{0, 0, kNone}), {}, {}, 0};
        // Most models have about one GPU vertex per model vertex.
        numbering.keys.reserve(vertices);
        if (flags & VYR_GPU_BY_OBJECT)
            drawByObject(model, &numbering, arrays.get());
        else
            drawByMaterial(model, &numbering, arrays.get());
        arrays->trianglevertexcount = count32(numbering.keys.size());
        if (flags & VYR_GPU_BY_OBJECT)
            numbering.rangeFirst = arrays->trianglevertexcount;
        numberLinesAndPoints(model, &numbering, arrays.get());
        // The attribute arrays are the largest: the look-up goes before they are made.
        releaseLookUp(&numbering);
        fillAttributes(model, numbering.keys, arrays.get());
        return arrays.release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void vyrFreeGpuArrays(VyrGpuArrays* arrays)
{
    if (!arrays)
        return;
    std::free(arrays->positions);
    std::free(arrays->normals);
    std::free(arrays->uvs);
    std::free(arrays->colors);
    std::free(arrays->indices);
    std::free(arrays->draws);
    std::free(arrays->segments);
    std::free(arrays->points);
    std::free(arrays);
}

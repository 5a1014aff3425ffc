// Meshes, primitives and nodes from the model's GPU arrays: one mesh per object, one primitive per
// material, and the model's l and p lines as LINES and POINTS in the first mesh.
#include "document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vyrgltf {
namespace {

using nlohmann::json;

constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kFloat = 5126;
constexpr int kUnsignedShort = 5123;
constexpr int kUnsignedInt = 5125;
constexpr int kPoints = 0;
constexpr int kLines = 1;
constexpr int kTriangles = 4;
// glTF reserves each index type's largest value: an unsigned short index is at most 65534.
constexpr uint32_t kLargestShortIndex = 65534;

// GPU vertices first .. last, both included.
struct VertexRange {
    uint32_t first;
    uint32_t last;
    bool operator<(const VertexRange& other) const
    {
        return first != other.first ? first < other.first : last < other.last;
    }
};

VertexRange rangeOf(const uint32_t* indices, size_t count)
{
    VertexRange range{std::numeric_limits<uint32_t>::max(), 0};
    for (size_t i = 0; i < count; i++) {
        range.first = std::min(range.first, indices[i]);
        range.last = std::max(range.last, indices[i]);
    }
    return range;
}

VertexRange unite(VertexRange range, VertexRange other)
{
    return {std::min(range.first, other.first), std::max(range.last, other.last)};
}

Block floatBlock(BlockKind kind, const float* values, size_t components, VertexRange range)
{
    size_t count = (size_t{range.last} - range.first + 1) * components;
    Block block{};
    block.kind = kind;
    block.floats = values + size_t{range.first} * components;
    block.count = count;
    block.length = count * sizeof(float);
    return block;
}

size_t floatAccessor(Document& document, const Block& block, const char* type, size_t count)
{
    size_t view = addView(document, block, kArrayBuffer);
    return addAccessor(document, {{"bufferView", view}, {"componentType", kFloat}, {"count", count}, {"type", type}});
}

// glTF asks for the bounds of every POSITION accessor; coordinates that are not finite are left out.
std::pair<json, json> positionBounds(const float* positions, VertexRange range)
{
    float low[3], high[3];
    std::fill(low, low + 3, std::numeric_limits<float>::infinity());
    std::fill(high, high + 3, -std::numeric_limits<float>::infinity());
    for (size_t v = range.first; v <= range.last; v++)
        for (int axis = 0; axis < 3; axis++) {
            float x = positions[3 * v + axis];
            if (std::isfinite(x)) {
                low[axis] = std::min(low[axis], x);
                high[axis] = std::max(high[axis], x);
            }
        }
    return {json::array({number(low[0]), number(low[1]), number(low[2])}),
            json::array({number(high[0]), number(high[1]), number(high[2])})};
}

bool usableNormal(const float* n)
{
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    return std::isfinite(length) && length > 0.0f;
}

bool hasArea(const float* positions, const uint32_t* corners)
{
    const float* a = positions + 3 * size_t{corners[0]};
    const float* b = positions + 3 * size_t{corners[1]};
    const float* c = positions + 3 * size_t{corners[2]};
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    return usableNormal(n);
}

// Whether every corner of a triangle with area in draws first .. end has a usable normal. A triangle
// of no area shows nothing, so that its corners may take any unit normal: one such triangle (whose
// facet normal is NaN) does not cost its object all its normals.
bool normalsComplete(const VyrGpuArrays& arrays, uint32_t first, uint32_t end)
{
    if (!arrays.normals)
        return false;
    for (uint32_t d = first; d < end; d++) {
        const uint32_t* indices = arrays.indices + arrays.draws[d].first;
        for (uint32_t i = 0; i + 2 < arrays.draws[d].count; i += 3)
            if (hasArea(arrays.positions, indices + i))
                for (int c = 0; c < 3; c++)
                    if (!usableNormal(arrays.normals + 3 * size_t{indices[i + c]}))
                        return false;
    }
    return true;
}

json attributesOf(Document& document, const VyrGpuArrays& arrays, VertexRange range, bool normals)
{
    size_t count = size_t{range.last} - range.first + 1;
    Block positions = floatBlock(BlockKind::FLOATS, arrays.positions, 3, range);
    size_t position = floatAccessor(document, positions, "VEC3", count);
    std::pair<json, json> bounds = positionBounds(arrays.positions, range);
    document.json["accessors"][position]["min"] = bounds.first;
    document.json["accessors"][position]["max"] = bounds.second;
    json attributes = {{"POSITION", position}};
    if (normals)
        attributes["NORMAL"] =
            floatAccessor(document, floatBlock(BlockKind::UNIT_VECTORS, arrays.normals, 3, range), "VEC3", count);
    if (arrays.uvs)
        attributes["TEXCOORD_0"] =
            floatAccessor(document, floatBlock(BlockKind::FLIPPED_UVS, arrays.uvs, 2, range), "VEC2", count);
    if (arrays.colors)
        attributes["COLOR_0"] =
            floatAccessor(document, floatBlock(BlockKind::FLOATS, arrays.colors, 3, range), "VEC3", count);
    return attributes;
}

// The attributes of each vertex range, written once however many primitives use them; normals says
// whether they have NORMAL.
struct Attributes {
    Document& document;
    const VyrGpuArrays& arrays;
    std::map<std::pair<VertexRange, bool>, json> written;

    const json& of(VertexRange range, bool normals)
    {
        auto found = written.find({range, normals});
        if (found == written.end())
            found = written.emplace(std::make_pair(range, normals), attributesOf(document, arrays, range, normals)).first;
        return found->second;
    }
};

size_t indexAccessor(Document& document, const uint32_t* indices, size_t count, VertexRange range)
{
    VertexRange used = rangeOf(indices, count);
    bool narrow = used.last - range.first <= kLargestShortIndex;
    Block block{};
    block.kind = narrow ? BlockKind::INDICES_16 : BlockKind::INDICES_32;
    block.indices = indices;
    block.base = range.first;
    block.count = count;
    block.length = count * (narrow ? 2 : 4);
    size_t view = addView(document, block, kElementArrayBuffer);
    return addAccessor(document, {{"bufferView", view},
                                  {"componentType", narrow ? kUnsignedShort : kUnsignedInt},
                                  {"count", count},
                                  {"type", "SCALAR"}});
}

json primitive(Document& document, const json& attributes, const uint32_t* indices, size_t count, VertexRange range,
               int mode)
{
    return {{"attributes", attributes}, {"indices", indexAccessor(document, indices, count, range)},
            {"mode", mode}};
}

// Where a draw's indices are in the arrays.
const uint32_t* indicesOf(const VyrGpuArrays& arrays, const VyrGpuDraw& draw)
{
    return arrays.indices + draw.first;
}

// A group's name without the blanks a g line leaves before it.
const char* withoutLeadingBlanks(const char* name)
{
    while (*name == ' ' || *name == '\t')
        name++;
    return name;
}

// The name of every object's mesh (one for a model without objects): the object's own, or for an
// unnamed one that of the newest group listing its first triangle. One pass over the triangles and
// one over the groups, however many objects are unnamed.
std::vector<std::string> meshNames(const VyrModel* model)
{
    const uint32_t count = std::max<uint32_t>(model->objectcount, 1);
    std::vector<std::string> names(count);
    for (uint32_t o = 0; o < model->objectcount; o++)
        names[o] = model->objects[o];
    std::vector<uint32_t> firstTriangle(count, std::numeric_limits<uint32_t>::max());
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        uint32_t object = vyrTriangleObject(model, t);
        if (object < count && firstTriangle[object] == std::numeric_limits<uint32_t>::max())
            firstTriangle[object] = t;
    }
    std::map<uint32_t, uint32_t> unnamed; // first triangle: its object
    for (uint32_t o = 0; o < count; o++)
        if (names[o].empty() && firstTriangle[o] != std::numeric_limits<uint32_t>::max())
            unnamed.emplace(firstTriangle[o], o);
    for (const VyrGroup* group = model->groups; group && !unnamed.empty(); group = group->next)
        for (uint32_t i = 0; i < group->trianglecount; i++) {
            auto found = unnamed.find(group->triangleidx[i]);
            if (found != unnamed.end()) {
                names[found->second] = withoutLeadingBlanks(group->name);
                unnamed.erase(found);
            }
        }
    return names;
}

void addMesh(Document& document, const std::string& name, json primitives)
{
    json& meshes = document.json["meshes"];
    size_t index = meshes.size();
    json mesh = {{"primitives", std::move(primitives)}};
    json node = {{"mesh", index}};
    if (!name.empty()) {
        mesh["name"] = name;
        node["name"] = name;
    }
    meshes.push_back(std::move(mesh));
    document.json["nodes"].push_back(std::move(node));
    document.json["scenes"][0]["nodes"].push_back(document.json["nodes"].size() - 1);
}

// The triangle primitives of the draws from first up to the next object's, with the vertex range
// that all of them share.
json objectPrimitives(Document& document, Attributes& attributes, const VyrModel* model, const VyrGpuArrays& arrays,
                      uint32_t first, uint32_t end)
{
    VertexRange range{std::numeric_limits<uint32_t>::max(), 0};
    for (uint32_t d = first; d < end; d++)
        range = unite(range, rangeOf(indicesOf(arrays, arrays.draws[d]), arrays.draws[d].count));
    json primitives = json::array();
    if (range.first > range.last)
        return primitives; // no draw with a triangle
    const json& shared = attributes.of(range, normalsComplete(arrays, first, end));
    for (uint32_t d = first; d < end; d++) {
        const VyrGpuDraw& draw = arrays.draws[d];
        if (draw.count == 0)
            continue;
        json entry = primitive(document, shared, indicesOf(arrays, draw), draw.count, range, kTriangles);
        if (draw.material < model->materialcount)
            entry["material"] = draw.material;
        primitives.push_back(std::move(entry));
    }
    return primitives;
}

// The segments' ends and the points share one vertex range, and so one set of attributes, without
// NORMAL: they are drawn unlit, and the GPU arrays give them none.
json lineAndPointPrimitives(Document& document, Attributes& attributes, const VyrGpuArrays& arrays)
{
    json primitives = json::array();
    size_t segmentIndices = size_t{arrays.segmentcount} * 2;
    if (segmentIndices == 0 && arrays.pointcount == 0)
        return primitives;
    VertexRange range = unite(rangeOf(arrays.segments, segmentIndices), rangeOf(arrays.points, arrays.pointcount));
    const json& shared = attributes.of(range, false);
    if (segmentIndices > 0)
        primitives.push_back(primitive(document, shared, arrays.segments, segmentIndices, range, kLines));
    if (arrays.pointcount > 0)
        primitives.push_back(primitive(document, shared, arrays.points, arrays.pointcount, range, kPoints));
    return primitives;
}

} // namespace

void addGeometry(Document& document, const VyrModel* model, const VyrGpuArrays* arrays)
{
    document.json["scene"] = 0;
    document.json["scenes"] = json::array({json::object({{"nodes", json::array()}})});
    Attributes attributes{document, *arrays, {}};
    json lines = lineAndPointPrimitives(document, attributes, *arrays);
    const std::vector<std::string> names = meshNames(model);
    for (uint32_t first = 0, end = 0; first < arrays->drawcount; first = end) {
        uint32_t object = arrays->draws[first].object;
        while (end < arrays->drawcount && arrays->draws[end].object == object)
            end++;
        json primitives = objectPrimitives(document, attributes, model, *arrays, first, end);
        if (primitives.empty())
            continue;
        primitives.insert(primitives.end(), lines.begin(), lines.end());
        lines.clear();
        addMesh(document, object < names.size() ? names[object] : std::string(), std::move(primitives));
    }
    if (!lines.empty())
        addMesh(document, names[0], std::move(lines));
    // glTF allows no empty list of nodes: a scene with nothing to show has none.
    if (document.json["scenes"][0]["nodes"].empty())
        document.json["scenes"][0].erase("nodes");
}

} // namespace vyrgltf

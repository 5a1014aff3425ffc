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

// The draws first .. end of one object.
struct DrawSpan {
    uint32_t first;
    uint32_t end;
};

// The material a draw is written with, or null for none (materials.cpp runs first, numbering
// materials as the model does).
const json* materialOf(const Document& document, const VyrGpuDraw& draw)
{
    auto materials = document.json.find("materials");
    if (materials == document.json.end() || draw.material >= materials->size())
        return nullptr;
    return &(*materials)[draw.material];
}

// Whether a material's JSON samples a texture: glTF names every texture reference "...Texture", in
// the material and in its extensions.
bool samplesTexture(const json& value)
{
    if (!value.is_object())
        return false;
    static const std::string kSuffix = "Texture";
    for (auto member = value.begin(); member != value.end(); ++member) {
        const std::string& key = member.key();
        if (key.size() >= kSuffix.size() && key.compare(key.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
            return true;
        if (samplesTexture(member.value()))
            return true;
    }
    return false;
}

bool drawnTextured(const Document& document, const VyrGpuDraw& draw)
{
    const json* material = materialOf(document, draw);
    return material && samplesTexture(*material);
}

// Whether a triangle draw of span uses a material written with a normalTexture.
bool drawsNormalMap(const Document& document, const VyrGpuArrays& arrays, DrawSpan span)
{
    for (uint32_t d = span.first; d < span.end; d++) {
        const json* material = materialOf(document, arrays.draws[d]);
        if (arrays.draws[d].count > 0 && material && material->contains("normalTexture"))
            return true;
    }
    return false;
}

// Whether a triangle draw of span samples a texture, and so needs TEXCOORD_0.
bool drawsTexture(const Document& document, const VyrGpuArrays& arrays, DrawSpan span)
{
    for (uint32_t d = span.first; d < span.end; d++)
        if (arrays.draws[d].count > 0 && drawnTextured(document, arrays.draws[d]))
            return true;
    return false;
}

void subtract(const float* a, const float* b, float difference[3])
{
    for (int c = 0; c < 3; c++)
        difference[c] = a[c] - b[c];
}

float dot(const float* a, const float* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void cross(const float* a, const float* b, float product[3])
{
    product[0] = a[1] * b[2] - a[2] * b[1];
    product[1] = a[2] * b[0] - a[0] * b[2];
    product[2] = a[0] * b[1] - a[1] * b[0];
}

// Scales v to unit length; false, v unchanged, where it has no length or is not finite.
bool normalize(float v[3])
{
    float length = std::sqrt(dot(v, v));
    if (!std::isfinite(length) || !(length > 0.0f))
        return false;
    for (int c = 0; c < 3; c++)
        v[c] /= length;
    return true;
}

// Adds one triangle's tangent and bitangent, the directions of +u and of +v across it, to the sums
// of its corners (six floats a vertex, from range.first). +v is the model's, up in the image, which
// TEXCOORD_0 flips: a normal map's green channel points up in the image, as glTF's bitangent
// cross(normal, tangent) * w then does. A triangle whose texture coordinates span no area has no
// such directions and adds nothing.
void addTriangleTangent(const VyrGpuArrays& arrays, const uint32_t* corners, VertexRange range, float* sums)
{
    const float* p[3];
    float u[3], v[3];
    for (int c = 0; c < 3; c++) {
        p[c] = arrays.positions + 3 * size_t{corners[c]};
        u[c] = arrays.uvs[2 * size_t{corners[c]}];
        v[c] = arrays.uvs[2 * size_t{corners[c]} + 1];
    }
    float edge1[3], edge2[3];
    subtract(p[1], p[0], edge1);
    subtract(p[2], p[0], edge2);
    float du1 = u[1] - u[0], dv1 = v[1] - v[0], du2 = u[2] - u[0], dv2 = v[2] - v[0];
    float determinant = du1 * dv2 - du2 * dv1;
    if (!std::isfinite(determinant) || determinant == 0.0f)
        return;
    float tangent[3], bitangent[3];
    for (int c = 0; c < 3; c++) {
        tangent[c] = (edge1[c] * dv2 - edge2[c] * dv1) / determinant;
        bitangent[c] = (edge2[c] * du1 - edge1[c] * du2) / determinant;
    }
    if (!std::isfinite(dot(tangent, tangent)) || !std::isfinite(dot(bitangent, bitangent)))
        return;
    for (int c = 0; c < 3; c++) {
        float* sum = sums + 6 * (size_t{corners[c]} - range.first);
        for (int k = 0; k < 3; k++) {
            sum[k] += tangent[k];
            sum[3 + k] += bitangent[k];
        }
    }
}

// Any unit vector perpendicular to the unit vector n.
void perpendicular(const float* n, float unit[3])
{
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    cross(n, std::fabs(n[0]) < 0.9f ? x : y, unit);
    normalize(unit);
}

// TANGENT of every vertex of range: the summed tangent made perpendicular to the vertex's NORMAL
// (Gram-Schmidt) and of unit length, w +1 where the summed bitangent lies on the side of
// cross(normal, tangent), -1 (a mirrored texture) on the other. A vertex that no triangle with
// texture area reaches gets a unit vector perpendicular to its normal, as glTF asks of every TANGENT.
std::vector<float> tangentsOf(const VyrGpuArrays& arrays, DrawSpan span, VertexRange range)
{
    size_t count = size_t{range.last} - range.first + 1;
    std::vector<float> sums(6 * count, 0.0f);
    for (uint32_t d = span.first; d < span.end; d++) {
        const uint32_t* indices = arrays.indices + arrays.draws[d].first;
        for (uint32_t i = 0; i + 2 < arrays.draws[d].count; i += 3)
            addTriangleTangent(arrays, indices + i, range, sums.data());
    }
    std::vector<float> tangents(4 * count);
    for (size_t i = 0; i < count; i++) {
        float normal[3];
        unitNormal(arrays.normals + 3 * (range.first + i), normal);
        const float* sum = sums.data() + 6 * i;
        float* tangent = tangents.data() + 4 * i;
        float along = dot(normal, sum);
        for (int c = 0; c < 3; c++)
            tangent[c] = sum[c] - normal[c] * along;
        if (!normalize(tangent))
            perpendicular(normal, tangent);
        float side[3];
        cross(normal, tangent, side);
        tangent[3] = dot(side, sum + 3) < 0.0f ? -1.0f : 1.0f;
    }
    return tangents;
}

// Which attributes a vertex range is written with.
struct AttributeSet {
    VertexRange range;
    bool normals;
    bool uvs;
    bool tangents;
    bool operator<(const AttributeSet& other) const
    {
        if (range < other.range || other.range < range)
            return range < other.range;
        if (normals != other.normals)
            return normals < other.normals;
        return uvs != other.uvs ? uvs < other.uvs : tangents < other.tangents;
    }
};

json attributesOf(Document& document, const VyrGpuArrays& arrays, AttributeSet set, DrawSpan span)
{
    VertexRange range = set.range;
    bool normals = set.normals;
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
    if (set.uvs)
        attributes["TEXCOORD_0"] =
            floatAccessor(document, floatBlock(BlockKind::FLIPPED_UVS, arrays.uvs, 2, range), "VEC2", count);
    if (arrays.colors)
        attributes["COLOR_0"] =
            floatAccessor(document, floatBlock(BlockKind::FLOATS, arrays.colors, 3, range), "VEC3", count);
    if (set.tangents) {
        document.computed.push_back(tangentsOf(arrays, span, range));
        Block tangents = floatBlock(BlockKind::FLOATS, document.computed.back().data(), 4, {0, range.last - range.first});
        attributes["TANGENT"] = floatAccessor(document, tangents, "VEC4", count);
    }
    return attributes;
}

// The attributes of each vertex range, written once however many primitives use them. TANGENT's
// values come from the triangles of the span that first asks for them: each object has its own
// vertices, so no other span has the same range.
struct Attributes {
    Document& document;
    const VyrGpuArrays& arrays;
    std::map<AttributeSet, json> written;

    const json& of(AttributeSet set, DrawSpan span)
    {
        auto found = written.find(set);
        if (found == written.end())
            found = written.emplace(set, attributesOf(document, arrays, set, span)).first;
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
    // Texture coordinates only for a primitive that samples a texture, and a tangent frame where it
    // is a normal map: glTF asks for TANGENT where a normalTexture is drawn.
    bool normals = normalsComplete(arrays, first, end);
    bool uvs = arrays.uvs && drawsTexture(document, arrays, {first, end});
    bool tangents = normals && uvs && drawsNormalMap(document, arrays, {first, end});
    const json& shared = attributes.of({range, normals, uvs, tangents}, {first, end});
    json untextured = shared;
    untextured.erase("TEXCOORD_0");
    for (uint32_t d = first; d < end; d++) {
        const VyrGpuDraw& draw = arrays.draws[d];
        if (draw.count == 0)
            continue;
        json entry = primitive(document, drawnTextured(document, draw) ? shared : untextured, indicesOf(arrays, draw),
                               draw.count, range, kTriangles);
        if (draw.material < model->materialcount)
            entry["material"] = draw.material;
        primitives.push_back(std::move(entry));
    }
    return primitives;
}

// The segments' ends and the points share one vertex range, and so one set of attributes, without
// NORMAL and TEXCOORD_0: they are drawn unlit and without a material, and the GPU arrays give them
// no normal.
json lineAndPointPrimitives(Document& document, Attributes& attributes, const VyrGpuArrays& arrays)
{
    json primitives = json::array();
    size_t segmentIndices = size_t{arrays.segmentcount} * 2;
    if (segmentIndices == 0 && arrays.pointcount == 0)
        return primitives;
    VertexRange range = unite(rangeOf(arrays.segments, segmentIndices), rangeOf(arrays.points, arrays.pointcount));
    const json& shared = attributes.of({range, false, false, false}, {0, 0});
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

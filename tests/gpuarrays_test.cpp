// The GPU arrays: against a plain de-indexing of the drawn triangles as vyr.h states it, and, by
// object, against the model's own corners.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A corner as the GPU arrays tell corners apart: its vertex, its own normal, else its triangle's
// facet normal (0 where it takes none), and its texture coordinate.
struct Corner {
    // Indices into the model's arrays. In every field but vertex, 0 means the corner has none, so
    // facet is set only where normal is 0.
    uint32_t vertex;
    uint32_t normal;
    uint32_t facet;
    uint32_t uv;
    bool operator<(const Corner& other) const
    {
        // Orders by all four indices in turn, which std::map and std::set need to tell corners
        // apart. Corners on the same vertex that differ only in normal, facet or texture
        // coordinate stay separate.
        return std::tie(vertex, normal, facet, uv) < std::tie(other.vertex, other.normal, other.facet, other.uv);
    }
};

// A corner's own normal wins over the facet normal, and the facet is then left 0, so triangles of
// different facets can share a corner that has its own normal. In "f 1/1/1 2/2 3" the first corner
// keeps normal 1, while the other two take the triangle's facet normal once those are computed.
// Indices into arrays the model lacks are forced to 0, so cornerAttributes never reads through a
// null array.
Corner triangleCorner(const VyrModel* model, uint32_t triangle, int c)
{
    const VyrTriangle& t = model->triangles[triangle];
    const uint32_t normal = model->normals ? t.normalidx[c] : 0;
    const uint32_t facet = !normal && model->facetnorms ? t.facetidx : 0;
    return Corner{t.vertexidx[c], normal, facet, model->uvs ? t.uvidx[c] : 0};
}

// Position, normal, texture coordinate and colour of a GPU vertex, 0 where it has none.
using Attributes = std::array<float, 11>;

// Fills slots 0-2 with the position, 3-5 with the normal, 6-7 with the texture coordinate and 8-10
// with the colour. gpuAttributes uses the same layout, so the two results can be compared with
// memcmp.
Attributes cornerAttributes(const VyrModel* model, const Corner& corner)
{
    // The braces zero all slots, and whatever the corner lacks has to stay zero for the byte
    // comparison to hold.
    Attributes values{};
    std::memcpy(&values[0], &model->vertices[3 * corner.vertex], 3 * sizeof(float));
    if (corner.normal)
        std::memcpy(&values[3], &model->normals[3 * corner.normal], 3 * sizeof(float));
    else if (corner.facet)
        std::memcpy(&values[3], &model->facetnorms[3 * corner.facet], 3 * sizeof(float));
    if (corner.uv)
        std::memcpy(&values[6], &model->uvs[2 * corner.uv], 2 * sizeof(float));
    // Colours go by vertex, so they need no index of their own in Corner and never split one.
    if (model->colors)
        std::memcpy(&values[8], &model->colors[3 * corner.vertex], 3 * sizeof(float));
    return values;
}

// The GPU side of cornerAttributes: one index serves all arrays here. Where an array exists but
// the vertex has no such attribute, its entry must hold zeros to match.
Attributes gpuAttributes(const VyrGpuArrays* arrays, uint32_t vertex)
{
    Attributes values{};
    std::memcpy(&values[0], &arrays->positions[3 * vertex], 3 * sizeof(float));
    if (arrays->normals)
        std::memcpy(&values[3], &arrays->normals[3 * vertex], 3 * sizeof(float));
    if (arrays->uvs)
        std::memcpy(&values[6], &arrays->uvs[2 * vertex], 2 * sizeof(float));
    if (arrays->colors)
        std::memcpy(&values[8], &arrays->colors[3 * vertex], 3 * sizeof(float));
    return values;
}

// Bit for bit, so that NaN normals of degenerate triangles compare too.
template <typename T>
bool sameBits(const std::vector<T>& expected, const T* actual, size_t count)
{
    // The size is compared first, so memcmp never reads past expected, and a count of 0 returns
    // before a possibly null actual is touched.
    return expected.size() == count && (count == 0 || std::memcmp(expected.data(), actual, count * sizeof(T)) == 0);
}

// Calls each(group, i) for every triangle vyrDraw draws, in its order.
template <typename Each>
void forEachDrawn(const VyrModel* model, Each each)
{
    // A triangle that two groups list is visited twice, once for each group. Both reference
    // builders rely on that.
    for (const VyrGroup* group = model->groups; group; group = group->next)
        for (uint32_t i = 0; i < group->trianglecount; i++)
            each(group, i);
}

// The arrays of flags 0 by their definition: a map from corner to GPU vertex, filled in drawing
// order, the indices gathered per material; then the segments' and points' unlit corners.
struct Reference {
    // The corner at position v is the one GPU vertex v must hold.
    std::vector<Corner> vertices;
    std::vector<uint32_t> indices, segments, points;
    std::vector<VyrGpuDraw> draws;
    // How many of the vertices the triangles brought in, before segments and points added theirs.
    uint32_t triangleVertices;
};

Reference referenceArrays(const VyrModel* model)
{
    Reference reference;
    std::map<Corner, uint32_t> numbers;
    // Gives a corner the next free number when first seen and its old number afterwards. Where no
    // normals split corners, "f 1 2 3" then "f 2 4 3" yields 0 1 2, 1 3 2. The size is read before
    // the push, so number and position in vertices agree.
    const auto number = [&](const Corner& corner) {
        auto [at, added] = numbers.emplace(corner, uint32_t(reference.vertices.size()));
        if (added)
            reference.vertices.push_back(corner);
        return at->second;
    };
    // At least one bucket, so that a model without materials can still gather its triangles under
    // material 0. The at() below throws if a material lies out of range.
    std::vector<std::vector<uint32_t>> byMaterial(model->materialcount ? model->materialcount : 1);
    forEachDrawn(model, [&](const VyrGroup* group, uint32_t i) {
        std::vector<uint32_t>& indices = byMaterial.at(vyrDrawnMaterial(model, group, i));
        for (int c = 0; c < 3; c++)
            indices.push_back(number(triangleCorner(model, group->triangleidx[i], c)));
    });
    // Has to be taken between the triangles and the segments, as number() goes on adding vertices
    // below.
    reference.triangleVertices = uint32_t(reference.vertices.size());
    // Joins the buckets in material order; a material that draws nothing gets no draw. With 6
    // indices for material 0 and 9 for material 1, the draws start at 0 and 6. The draw is pushed
    // before its indices are inserted, since its start is the size so far.
    for (uint32_t m = 0; m < byMaterial.size(); m++) {
        if (byMaterial[m].empty())
            continue;
        reference.draws.push_back(VyrGpuDraw{m, 0, uint32_t(reference.indices.size()), uint32_t(byMaterial[m].size()),
                                             0, reference.triangleVertices});
        reference.indices.insert(reference.indices.end(), byMaterial[m].begin(), byMaterial[m].end());
    }
    // The same map is used on, so a segment end or point reuses a triangle's GPU vertex if that
    // corner has neither normal nor facet and the same texture coordinate. By object,
    // expectObjectArrays demands the opposite: these vertices lie past all the triangles'.
    for (uint32_t s = 0; s < model->segmentcount; s++)
        for (int end = 0; end < 2; end++) {
            const VyrSegment& segment = model->segments[s];
            reference.segments.push_back(number(Corner{segment.vertexidx[end], 0, 0, model->uvs ? segment.uvidx[end] : 0}));
        }
    // A vertex listed twice gives two entries with the same GPU vertex.
    for (uint32_t p = 0; p < model->pointcount; p++)
        reference.points.push_back(number(Corner{model->points[p], 0, 0, 0}));
    return reference;
}

// An attribute array exists only if the model has its source and there is at least one GPU vertex;
// a model with nothing to draw leaves all four null. Either kind of normal is enough for normals.
void expectArraysPresentAsTheModelsAre(const VyrModel* model, const VyrGpuArrays* arrays)
{
    EXPECT_EQ(arrays->normals != nullptr, arrays->vertexcount && (model->normals || model->facetnorms));
    EXPECT_EQ(arrays->uvs != nullptr, arrays->vertexcount && model->uvs);
    EXPECT_EQ(arrays->colors != nullptr, arrays->vertexcount && model->colors);
    EXPECT_EQ(arrays->positions != nullptr, arrays->vertexcount > 0);
}

// Compares the arrays of flags 0 with referenceArrays exactly, numbering included: vertex v must
// carry the attributes of the reference's corner v, and indices and draws must match byte for
// byte.
void expectMaterialArrays(const VyrModel* model)
{
    const Reference reference = referenceArrays(model);
    VyrGpuArrays* arrays = vyrGpuArrays(model, 0);
    ASSERT_TRUE(arrays);
    expectArraysPresentAsTheModelsAre(model, arrays);
    // Must stop here on a mismatch, because the loop indexes the reference by the arrays' own
    // count.
    ASSERT_EQ(arrays->vertexcount, reference.vertices.size());
    for (uint32_t v = 0; v < arrays->vertexcount; v++) {
        const Attributes expected = cornerAttributes(model, reference.vertices[v]), actual = gpuAttributes(arrays, v);
        ASSERT_EQ(std::memcmp(expected.data(), actual.data(), sizeof expected), 0) << "GPU vertex " << v;
    }
    EXPECT_TRUE(sameBits(reference.indices, arrays->indices, arrays->indexcount));
    EXPECT_TRUE(sameBits(reference.draws, arrays->draws, arrays->drawcount));
    // Two indices a segment; the count is widened before doubling so that the product cannot wrap
    // in 32 bits.
    EXPECT_TRUE(sameBits(reference.segments, arrays->segments, 2 * size_t(arrays->segmentcount)));
    EXPECT_TRUE(sameBits(reference.points, arrays->points, arrays->pointcount));
    EXPECT_EQ(arrays->trianglevertexcount, reference.triangleVertices);
    vyrFreeGpuArrays(arrays);
}

// By object: each (object, material) draw holds the corners of its triangles in drawing order, the
// draws in that order, each object's GPU vertices one range of as many vertices as it has distinct
// corners, and the segments and points after them.
void expectObjectArrays(const VyrModel* model)
{
    // Keyed by (object, material), so walking the map gives the order the draws must come in.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<Attributes>> expected;
    std::map<uint32_t, std::set<Corner>> objectCorners;
    forEachDrawn(model, [&](const VyrGroup* group, uint32_t i) {
        const uint32_t triangle = group->triangleidx[i], object = vyrTriangleObject(model, triangle);
        std::vector<Attributes>& corners = expected[{object, vyrDrawnMaterial(model, group, i)}];
        for (int c = 0; c < 3; c++) {
            corners.push_back(cornerAttributes(model, triangleCorner(model, triangle, c)));
            // A corner used by two objects counts once in each, as objects do not share GPU
            // vertices.
            objectCorners[object].insert(triangleCorner(model, triangle, c));
        }
    });
    VyrGpuArrays* arrays = vyrGpuArrays(model, VYR_GPU_BY_OBJECT);
    ASSERT_TRUE(arrays);
    expectArraysPresentAsTheModelsAre(model, arrays);
    // The loop steps through expected and draws side by side, so the counts must agree before it
    // starts.
    ASSERT_EQ(arrays->drawcount, expected.size());
    auto wanted = expected.begin();
    // Where the next draw's indices and the next object's vertices must begin, which leaves no gap
    // or overlap.
    uint32_t nextIndex = 0, rangeEnd = 0;
    std::vector<bool> used(arrays->trianglevertexcount);
    for (uint32_t d = 0; d < arrays->drawcount; d++, wanted++) {
        SCOPED_TRACE("draw " + std::to_string(d));
        const VyrGpuDraw& draw = arrays->draws[d];
        EXPECT_EQ(draw.object, wanted->first.first);
        EXPECT_EQ(draw.material, wanted->first.second);
        EXPECT_EQ(draw.first, nextIndex);
        nextIndex += draw.count;
        // Draws are sorted by object, so a look at the previous one tells whether a new object
        // starts. Objects with 3, 4 and 3 distinct corners must have ranges starting at 0, 3 and
        // 7; further draws of an object repeat its range.
        if (d == 0 || draw.object != arrays->draws[d - 1].object) {
            EXPECT_EQ(draw.vertexfirst, rangeEnd);
            EXPECT_EQ(draw.vertexcount, objectCorners[draw.object].size());
            rangeEnd = draw.vertexfirst + draw.vertexcount;
        } else {
            EXPECT_EQ(draw.vertexfirst, arrays->draws[d - 1].vertexfirst);
            EXPECT_EQ(draw.vertexcount, arrays->draws[d - 1].vertexcount);
        }
        // Indices are resolved to attributes before comparing, because the order of vertices
        // within an object's range is left open here. The size check in sameBits also covers
        // draw.count.
        std::vector<Attributes> corners;
        for (uint32_t k = 0; k < draw.count; k++) {
            const uint32_t vertex = arrays->indices[draw.first + k];
            ASSERT_GE(vertex, draw.vertexfirst);
            ASSERT_LT(vertex, draw.vertexfirst + draw.vertexcount);
            used[vertex] = true;
            corners.push_back(gpuAttributes(arrays, vertex));
        }
        EXPECT_TRUE(sameBits(wanted->second, corners.data(), corners.size()));
    }
    // The draws together must use up all indices and the ranges all triangle vertices.
    EXPECT_EQ(nextIndex, arrays->indexcount);
    EXPECT_EQ(rangeEnd, arrays->trianglevertexcount);
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0) << "GPU vertices no triangle uses";
    // The segments' and points' corners, each in a GPU vertex past the triangles'.
    const auto expectUnlit = [&](uint32_t vertex, const Corner& corner) {
        EXPECT_GE(vertex, arrays->trianglevertexcount);
        ASSERT_LT(vertex, arrays->vertexcount);
        // The corners passed in have neither normal nor facet, so the normal slots must be zero
        // even when the arrays carry normals.
        const Attributes wanted = cornerAttributes(model, corner), actual = gpuAttributes(arrays, vertex);
        EXPECT_EQ(std::memcmp(wanted.data(), actual.data(), sizeof wanted), 0);
    };
    // The counts must match first, as the loop reads the arrays by the model's count.
    ASSERT_EQ(arrays->segmentcount, model->segmentcount);
    for (uint32_t s = 0; s < model->segmentcount; s++)
        for (int end = 0; end < 2; end++) {
            const VyrSegment& segment = model->segments[s];
            expectUnlit(arrays->segments[2 * s + end], Corner{segment.vertexidx[end], 0, 0, model->uvs ? segment.uvidx[end] : 0});
        }
    ASSERT_EQ(arrays->pointcount, model->pointcount);
    for (uint32_t p = 0; p < model->pointcount; p++)
        expectUnlit(arrays->points[p], Corner{model->points[p], 0, 0, 0});
    vyrFreeGpuArrays(arrays);
}

// What a model may have been through before its arrays are taken.
enum Preparation { AS_READ, FACET_NORMALS, SMOOTHED };

// The steps build on each other: SMOOTHED computes the facet normals too, and before the vertex
// normals. The comparisons depend on the order of the enum's values.
void prepare(VyrModel* model, Preparation preparation)
{
    if (preparation >= FACET_NORMALS)
        vyrComputeFacetNormals(model);
    if (preparation >= SMOOTHED)
        vyrVertexNormals(model, 45);
}

// The caller owns the model and must check it for null: a function that returns a value cannot use
// ASSERT_TRUE, so a failed load is only recorded here.
VyrModel* loadFile(const std::string& path)
{
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJ(path.c_str(), VYR_LOAD_MTL_OPTIONAL, &error);
    EXPECT_TRUE(model) << (error ? error : "");
    std::free(error);
    return model;
}

// As loadFile, but from strings, with the material library handed over directly instead of being
// looked up on disk.
VyrModel* loadText(const std::string& obj, const std::string& mtl)
{
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJFromMemory("m.obj", obj.data(), obj.size(), mtl.data(), mtl.size(), 0, &error);
    EXPECT_TRUE(model) << (error ? error : "");
    std::free(error);
    return model;
}

// The order counts: the two-group test below expects materials 0 and 1.
const std::string twoMaterials = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";

// Small models that each hold what a fault would show in: two objects sharing vertices, materials
// changing inside a group and an object, corners with and without normals in one triangle,
// colours, l lines with and without texture coordinates, points, faces before the first o line,
// and nothing to draw.
const struct {
    // Names the model in the trace of a failing check.
    const char* what;
    const char* obj;
} smallModels[] = {
    {"two objects share two vertices, materials change in each",
     "mtllib m.mtl\nv 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
     "o first\nusemtl red\nf 1/1/1 2/2 3\nusemtl blue\nf 2 4 3\nf 1/1/1 2/2 3\n"
     "o second\nf 1 2 4\nusemtl red\nf 3/1 4 1\nl 1/1 2/2 4/1\nl 3 1\np 3 4 3\n"},
    {"faces before the first o line are object 0, an object named again goes on",
     "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\no a\nf 2 4 3\no b\nf 1 2 4\no a\nf 1 3 4\n"},
    {"groups without material runs, each its own material",
     "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng one\nf 1 2 3\ng two\nf 2 4 3\ng one\nf 1 2 4\n"},
    {"points and segments only", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\np 1 1 2\n"},
    {"nothing to draw", "v 0 0 0\n"},
};

TEST(GpuArrays, ByMaterialIsTheDrawnTrianglesDeindexedInDrawingOrder)
{
    // The fixtures' notices (unused vertices, a missing library) are not what this is about.
    vyrSetMessageHandler([](const char*, void*) {}, nullptr);
    std::vector<std::string> files;
    for (const char* name : {"cornell_box", "groups", "material-sphere", "negative_indices", "rabbit",
                             "spot_quadrangulated", "toyplane", "wallhole"})
        files.push_back(vyrtest::dataPath(std::string("fixtures/") + name + ".obj"));
    for (const char* name : {"coloured", "lines", "numbers", "two-colours"})
        files.push_back(std::string(VYR_SOURCE_DIR) + "/web/test/fixtures/" + name + ".obj");
    files.push_back(std::string(VYR_SOURCE_DIR) + "/data/bronco.obj");
    // The file is loaded anew for each preparation, since prepare changes the model in place and
    // its normals would carry over.
    for (const std::string& file : files)
        for (Preparation preparation : {AS_READ, FACET_NORMALS, SMOOTHED}) {
            SCOPED_TRACE(file + ", preparation " + std::to_string(preparation));
            VyrModel* model = loadFile(file);
            ASSERT_TRUE(model);
            prepare(model, preparation);
            expectMaterialArrays(model);
            expectObjectArrays(model);
            vyrFreeModel(model);
        }
    // Takes the silent handler out again, so that later tests do not run with it.
    vyrSetMessageHandler(nullptr, nullptr);
}

TEST(GpuArrays, SmallModelsByMaterialAndByObject)
{
    // Each text gets both materials, even those that never name a library.
    for (const auto& c : smallModels)
        for (Preparation preparation : {AS_READ, FACET_NORMALS}) {
            SCOPED_TRACE(std::string(c.what) + ", preparation " + std::to_string(preparation));
            VyrModel* model = loadText(c.obj, twoMaterials);
            ASSERT_TRUE(model);
            prepare(model, preparation);
            expectMaterialArrays(model);
            expectObjectArrays(model);
            vyrFreeModel(model);
        }
}

// A triangle two groups list is drawn twice, in each group's material where the model has no
// material runs: once in each draw.
TEST(GpuArrays, ATriangleTwoGroupsListIsDrawnInEachGroupsMaterial)
{
    VyrModel* model = loadText("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", twoMaterials);
    ASSERT_TRUE(model);
    // Set up by hand, so that triangle 0 is listed by the group it was loaded into and by this
    // one.
    VyrGroup* other = vyrObtainGroup(model, "other");
    other->material = 1;
    other->trianglecount = 1;
    other->triangleidx = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
    // Triangles count from 0, unlike normals and texture coordinates, where 0 means none.
    other->triangleidx[0] = 0;
    for (uint32_t flags : {0u, uint32_t(VYR_GPU_BY_OBJECT)}) {
        SCOPED_TRACE(flags);
        VyrGpuArrays* arrays = vyrGpuArrays(model, flags);
        ASSERT_TRUE(arrays);
        ASSERT_EQ(arrays->drawcount, 2u);
        EXPECT_EQ(arrays->draws[0].material, 0u);
        EXPECT_EQ(arrays->draws[1].material, 1u);
        // The one triangle's 3 indices appear in both draws, 3 + 3 = 6, while the material is no
        // part of a corner and so adds no vertices.
        EXPECT_EQ(arrays->draws[0].count + arrays->draws[1].count, 6u);
        EXPECT_EQ(arrays->vertexcount, 3u) << "the two draws share the corners";
        vyrFreeGpuArrays(arrays);
    }
    // The general checks must hold as well, since forEachDrawn also visits the triangle once for
    // each group.
    expectMaterialArrays(model);
    expectObjectArrays(model);
    vyrFreeModel(model);
}

TEST(GpuArrays, NeedsAModelAndFreesNothingForNull)
{
    // A null model is a broken precondition and must fail an assertion, whereas freeing null
    // arrays has to be harmless.
    vyrtest::expectAssertionFailure("model", [] { vyrGpuArrays(nullptr, 0); });
    vyrFreeGpuArrays(nullptr);
}

} // namespace

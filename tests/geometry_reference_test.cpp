// Welding and vertex normals against their plain implementations without the fast paths
// (reference_geometry.h): the same model, every field bit for bit, and the same messages, on the
// real fixtures and on generated meshes made to hit the fast paths' edges.
#include "handmodel.h"
#include "reference_geometry.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

namespace {

using vyrtest::Corners;
using vyrtest::handModel;
using vyrtest::Vec3;

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every line the library reports while it lives.
struct Messages {
    std::string lines;
    Messages() { vyrSetMessageHandler(collect, this); }
    ~Messages() { vyrSetMessageHandler(nullptr, nullptr); }
    static void collect(const char* line, void* user) { static_cast<Messages*>(user)->lines += line; }
};

void expectSameGeometry(const VyrModel* actual, const VyrModel* expected)
{
    const char* difference = vyrtest::referenceGeometryDifference(actual, expected);
    EXPECT_FALSE(difference) << difference << " differ";
}

// Runs operation on one copy and reference on another; both must end alike and say the same.
template <typename Operation, typename Reference>
void expectAsReference(const VyrModel* model, Operation operation, Reference reference)
{
    VyrModel* actual = vyrtest::referenceCopyGeometry(model);
    VyrModel* expected = vyrtest::referenceCopyGeometry(model);
    std::string said, expectedSaid;
    {
        Messages messages;
        operation(actual);
        said = messages.lines;
    }
    {
        Messages messages;
        reference(expected);
        expectedSaid = messages.lines;
    }
    expectSameGeometry(actual, expected);
    EXPECT_EQ(said, expectedSaid);
    vyrFreeModel(actual);
    vyrFreeModel(expected);
}

void expectMergeAsReference(const VyrModel* model, float tolerance)
{
    float* input = vyrtest::referenceCopyVectors(model->vertices, model->vertexcount);
    float* expectedInput = vyrtest::referenceCopyVectors(model->vertices, model->vertexcount);
    uint32_t count = model->vertexcount, expectedCount = model->vertexcount;
    float* merged = vyrMergeVectors(input, &count, tolerance);
    float* expected = vyrtest::referenceMergeVectors(expectedInput, &expectedCount, tolerance);
    EXPECT_EQ(count, expectedCount);
    // Both arrays have room for every input; what lies past the retained vectors is zero in both.
    EXPECT_TRUE(vyrtest::referenceSameVectors(merged, expected, model->vertexcount)) << "merged vectors";
    EXPECT_TRUE(vyrtest::referenceSameVectors(input, expectedInput, model->vertexcount)) << "indices carried in x";
    std::free(input);
    std::free(expectedInput);
    std::free(merged);
    std::free(expected);
}

// Tolerances around every way the merge can go: none, a plain scan, the hash at many cell sizes.
const float kTolerances[] = {0, -1, kNaN, 1e-6f, 1e-5f, 1.0f / 256, 0.01f, 0.3f, 1e30f, kInf};

void expectWeldingAsReference(const VyrModel* model)
{
    for (float tolerance : kTolerances) {
        SCOPED_TRACE(::testing::Message() << "tolerance " << tolerance);
        expectAsReference(
            model, [tolerance](VyrModel* m) { vyrWeldVertices(m, tolerance); },
            [tolerance](VyrModel* m) { vyrtest::referenceWeldVertices(m, tolerance); });
        expectMergeAsReference(model, tolerance);
    }
}

// NaN: no corner is ever averaged; past 180 and below 0 the cosine wraps.
const float kAngles[] = {0, 30, 89.9f, 90, 135, 180, kNaN, -45, 400};

void expectNormalsAsReference(const VyrModel* model)
{
    for (float angle : kAngles) {
        SCOPED_TRACE(::testing::Message() << angle << " degrees");
        expectAsReference(
            model, [angle](VyrModel* m) { vyrVertexNormals(m, angle); },
            [angle](VyrModel* m) { vyrtest::referenceVertexNormals(m, angle); });
    }
}

// The fixtures' own warnings are not what is compared.
VyrModel* loadFixture(const char* name)
{
    Messages quiet;
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJ(vyrtest::dataPath(std::string("fixtures/") + name).c_str(), VYR_LOAD_MTL_OPTIONAL,
                                 &error);
    EXPECT_EQ(error, nullptr) << error;
    std::free(error);
    return model;
}

const char* const kFixtures[] = {"cornell_box.obj", "rabbit.obj", "groups.obj", "wallhole.obj",
                                 "negative_indices.obj", "spot_quadrangulated.obj", "toyplane.obj"};

TEST(GeometryReference, FixturesWeldAndSmoothAsBefore)
{
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        VyrModel* model = loadFixture(name);
        ASSERT_NE(model, nullptr);
        expectWeldingAsReference(model);
        vyrComputeFacetNormals(model);
        expectNormalsAsReference(model);
        vyrFreeModel(model);
    }
}

// Coordinates at multiples of the tolerance, which every cell border is, and a hair either side;
// each point followed by near and far neighbours at distances just under, at and over the
// tolerance, across the borders.
std::vector<Vec3> pointsAtCellBorders(std::mt19937& random, float tolerance, size_t count)
{
    const float offsets[] = {0, 1e-7f, -1e-7f, 0.5f, -0.5f, 0.999f, -0.999f, 1, -1, 1.0005f, -1.0005f, 2, 4};
    std::uniform_int_distribution<int> multiple(-64, 64);
    std::uniform_int_distribution<size_t> pick(0, std::size(offsets) - 1);
    std::vector<Vec3> points;
    while (points.size() < count) {
        Vec3 point;
        for (float& c : point) {
            float border = multiple(random) * tolerance;
            c = border + (pick(random) % 3 == 0 ? std::nextafter(border, kInf) - border : 0);
        }
        points.push_back(point);
        for (int neighbour = 0; neighbour < 3; neighbour++) {
            Vec3 near = point;
            for (float& c : near)
                c += offsets[pick(random)] * tolerance;
            points.push_back(near);
        }
    }
    return points;
}

// Triangles over random vertices, every tenth vertex used by none, a few degenerate: a corner
// repeated, or three points in a row.
std::vector<Corners> trianglesOver(std::mt19937& random, uint32_t vertexcount, size_t count)
{
    std::uniform_int_distribution<uint32_t> pick(1, vertexcount);
    std::vector<Corners> triangles;
    while (triangles.size() < count) {
        Corners corners = {pick(random), pick(random), pick(random)};
        if (triangles.size() % 50 == 7)
            corners[2] = corners[0];
        if (corners[0] % 10 && corners[1] % 10 && corners[2] % 10)
            triangles.push_back(corners);
    }
    return triangles;
}

TEST(GeometryReference, GeneratedMeshesWeldAsBefore)
{
    std::mt19937 random(97);
    const float tolerance = 1.0f / 256;
    std::vector<Vec3> borders = pointsAtCellBorders(random, tolerance, 12000);

    // Thousands of points inside a few tolerances: crowded cells, at every width.
    std::vector<Vec3> crowded;
    std::uniform_real_distribution<float> inside(-3 * tolerance, 3 * tolerance);
    for (int i = 0; i < 8000; i++)
        crowded.push_back({inside(random), inside(random), inside(random)});

    std::vector<Vec3> special = pointsAtCellBorders(random, tolerance, 3000);
    for (size_t i = 0; i < special.size(); i += 5)
        special[i][i % 3] = i % 2 ? kNaN : (i % 4 == 1 ? kInf : -kInf);
    special.push_back({1e30f, 0, 0}); // too far out for the hash at small tolerances: the plain scan
    special.push_back({1e30f, 0, 0});

    const struct {
        const char* what;
        const std::vector<Vec3>& vertices;
    } meshes[] = {{"points at cell borders", borders}, {"crowded cells", crowded}, {"NaN, infinite, huge", special}};
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.what);
        uint32_t count = uint32_t(mesh.vertices.size());
        std::vector<Corners> triangles = trianglesOver(random, count, count / 2);
        triangles.push_back({0, 1, 2}); // a corner that names no vertex is left alone
        VyrModel* model = handModel(mesh.vertices, triangles);
        expectWeldingAsReference(model);
        vyrFreeModel(model);
    }
}

TEST(GeometryReference, GeneratedMeshesSmoothAsBefore)
{
    std::mt19937 random(31);
    const struct {
        const char* what;
        int grid;       // coordinates on a grid of this many steps per axis: coplanar and opposite facets
        uint32_t count; // vertices
    } meshes[] = {{"coarse grid: coplanar, opposite, zero-area", 2, 40}, {"fine grid", 50, 3000}};
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.what);
        std::uniform_int_distribution<int> step(-mesh.grid, mesh.grid);
        std::vector<Vec3> vertices;
        for (uint32_t v = 0; v < mesh.count; v++)
            vertices.push_back({float(step(random)), float(step(random)), float(step(random))});
        vertices[3] = {kNaN, 0, 0}; // its triangles' facets are NaN
        std::vector<Corners> triangles = trianglesOver(random, mesh.count, 3 * mesh.count);
        triangles.push_back({0, 1, 2}); // a corner that names no vertex keeps its index
        VyrModel* model = handModel(vertices, triangles);
        vyrComputeFacetNormals(model);
        for (uint32_t t = 0; t < model->trianglecount; t++)
            model->triangles[t].normalidx[1] = 77; // stale indices, to be replaced
        expectNormalsAsReference(model);
        vyrFreeModel(model);
    }
}

// Small meshes at the edges of the smooth case, where every vertex is smoothed and no corner is a
// copy: one whose normals are as many as its vertices only because a copy makes up for an unused
// vertex (below 90 degrees), and a smooth one beside an unused vertex.
TEST(GeometryReference, MeshesAtTheEdgesOfTheSmoothCaseSmoothAsBefore)
{
    const struct {
        const char* what;
        std::vector<Vec3> vertices;
        std::vector<Corners> triangles;
    } meshes[] = {
        {"a copy and an unused vertex", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {9, 9, 9}},
         {{1, 2, 3}, {3, 4, 5}}},
        {"smooth beside an unused vertex", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}, {{1, 2, 3}, {1, 3, 4}}},
    };
    for (const auto& mesh : meshes) {
        SCOPED_TRACE(mesh.what);
        VyrModel* model = handModel(mesh.vertices, mesh.triangles);
        vyrComputeFacetNormals(model);
        expectNormalsAsReference(model);
        vyrFreeModel(model);
    }
}

TEST(GeometryReference, NormalsOfAWeldedMeshAsBefore)
{
    // An unwelded surface: every triangle with corners of its own, welded back and then smoothed,
    // the way a prepared model goes.
    std::vector<Vec3> vertices;
    std::vector<Corners> triangles;
    const int side = 30;
    auto height = [](int x, int y) { return 0.2f * std::sin(x * 0.7f) * std::cos(y * 0.5f); };
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            const int corners[6][2] = {{x, y}, {x + 1, y}, {x + 1, y + 1}, {x, y}, {x + 1, y + 1}, {x, y + 1}};
            for (const auto& c : corners)
                vertices.push_back({c[0] / float(side), c[1] / float(side), height(c[0], c[1])});
            uint32_t first = uint32_t(vertices.size()) - 5;
            triangles.push_back({first, first + 1, first + 2});
            triangles.push_back({first + 3, first + 4, first + 5});
        }
    VyrModel* model = handModel(vertices, triangles);
    VyrModel* expected = vyrtest::referenceCopyGeometry(model);
    vyrWeldVertices(model, 1e-4f);
    vyrtest::referenceWeldVertices(expected, 1e-4f);
    EXPECT_EQ(model->vertexcount, uint32_t((side + 1) * (side + 1)));
    expectSameGeometry(model, expected);
    vyrComputeFacetNormals(model);
    expectNormalsAsReference(model);
    vyrFreeModel(model);
    vyrFreeModel(expected);
}

} // namespace

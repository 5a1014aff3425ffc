// Facet normals and crease-angle vertex normals.
#include "handmodel.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using vyrtest::Corners;
using vyrtest::handModel;
using vyrtest::Vec3;
using vyrtest::vectorAt;

std::vector<Corners> normalIndices(const VyrModel* model)
{
    std::vector<Corners> indices;
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        const uint32_t* n = model->triangles[t].normalidx;
        indices.push_back({n[0], n[1], n[2]});
    }
    return indices;
}

// Stands in for indices read from a file, which the call must replace everywhere.
void giveStaleNormals(VyrModel* model)
{
    model->normalcount = 2;
    model->normals = vyrtest::vectorArray({{1, 0, 0}, {0, 1, 0}});
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (uint32_t& index : model->triangles[t].normalidx)
            index = 99;
}

void setFacetNormals(VyrModel* model, const std::vector<Vec3>& facets)
{
    std::free(model->facetnorms);
    model->facetnormcount = static_cast<uint32_t>(facets.size());
    model->facetnorms = vyrtest::vectorArray(facets);
}

TEST(NormalsFacet, UnitNormalOfEachPlaneByTheRightHandRule)
{
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::vector<Vec3> corners;
        Vec3 normal;
    } cases[] = {
        {"counter-clockwise in the x-y plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
        {"clockwise", {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
        {"3-4-5 edges away from the origin", {{1, 1, 1}, {1, 1, 6}, {5, -2, 1}}, {0.6f, 0.8f, 0}},
        {"zero area", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {nan, nan, nan}},
    };
    // All in one model, so that triangle t gets facet t + 1 and the old facet array is released.
    std::vector<Vec3> vertices;
    std::vector<Corners> triangles;
    for (const auto& c : cases) {
        uint32_t first = static_cast<uint32_t>(vertices.size()) + 1;
        vertices.insert(vertices.end(), c.corners.begin(), c.corners.end());
        triangles.push_back({first, first + 1, first + 2});
    }
    VyrModel* model = handModel(vertices, triangles);
    setFacetNormals(model, {{9, 9, 9}});
    vyrComputeFacetNormals(model);
    EXPECT_EQ(model->facetnormcount, 4u);
    for (uint32_t t = 0; t < 4; t++) {
        SCOPED_TRACE(cases[t].what);
        EXPECT_EQ(model->triangles[t].facetidx, t + 1);
        Vec3 normal = vectorAt(model->facetnorms, t + 1);
        for (int axis = 0; axis < 3; axis++) {
            if (std::isnan(cases[t].normal[axis]))
                EXPECT_TRUE(std::isnan(normal[axis]));
            else
                EXPECT_EQ(normal[axis], cases[t].normal[axis]);
        }
    }
    vyrFreeModel(model);
}

// Vertex 1 is used by triangle 1, the reference, whose facet is (1, 0, 0), and by triangle 0, whose
// facet (d, 1, 0) has the dot product d with it. Triangle 0's corner gets a verbatim copy of its
// facet exactly when d does not exceed the threshold; an averaged one gets a unit vector instead.
TEST(NormalsVertex, CreaseThresholdIsTheSinglePrecisionCosine)
{
    const struct {
        float angle;
        float d;
        bool averaged;
    } cases[] = {
        {90, 0, false}, // a right angle stays a hard edge
        {90, 1.7948968e-09f, false},
        {90, std::nextafter(1.7948968e-09f, 1.0f), true},
        {180, -1, false}, // only an exactly opposite facet is left out
        {180, std::nextafter(-1.0f, 0.0f), true},
        {0, 1, false},
        {0, std::nextafter(1.0f, 2.0f), true},
        {45, 0.70710677f, false}, // cos 45 degrees in single precision
        {45, 0.70710683f, true},
        {270, -0.5f, true}, // beyond 180 degrees as at 180, where the cosine would turn back
        {360, 0.5f, true},
        {720, std::nextafter(-1.0f, 0.0f), true},
        {360, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.angle << " degrees, d " << c.d);
        VyrModel* model = handModel({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{1, 2, 3}, {1, 3, 2}});
        setFacetNormals(model, {{c.d, 1, 0}, {1, 0, 0}});
        model->triangles[0].facetidx = 1;
        model->triangles[1].facetidx = 2;
        vyrVertexNormals(model, c.angle);
        Vec3 corner = vectorAt(model->normals, model->triangles[0].normalidx[0]);
        EXPECT_EQ(corner != (Vec3{c.d, 1, 0}), c.averaged);
        vyrFreeModel(model);
    }
}

// The unit cube's 8 corners, and its 12 triangles wound outwards, two per face: -z, +z, -y, +y, -x, +x.
VyrModel* cube()
{
    return handModel({{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
                      {-1, 1, 1}},
                     {{1, 4, 3}, {1, 3, 2}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5}, {4, 8, 7}, {4, 7, 3},
                      {1, 5, 8}, {1, 8, 4}, {2, 3, 7}, {2, 7, 6}});
}

TEST(NormalsVertex, CubeKeepsHardEdgesUpToAStraightAngle)
{
    // 90 degrees: at every corner the reference triangle's face shares one normal, the two other
    // faces' triangles get copies: 5 + 3 + 4 + 4 + 4 + 4 + 5 + 3 normals for corners 1 to 8.
    const struct {
        float angle;
        uint32_t normalcount;
    } cases[] = {{0, 36}, {90, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        VyrModel* model = cube();
        giveStaleNormals(model);
        vyrComputeFacetNormals(model);
        vyrVertexNormals(model, c.angle);
        EXPECT_EQ(model->normalcount, c.normalcount);
        std::vector<bool> seen(model->normalcount + 1);
        for (uint32_t t = 0; t < 12; t++) {
            const VyrTriangle& triangle = model->triangles[t];
            for (uint32_t index : triangle.normalidx) {
                ASSERT_GE(index, 1u);
                ASSERT_LE(index, model->normalcount);
                EXPECT_EQ(vectorAt(model->normals, index), vectorAt(model->facetnorms, triangle.facetidx));
                seen[index] = true;
            }
        }
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), c.normalcount) << "every normal serves";
        vyrFreeModel(model);
    }
}

TEST(NormalsVertex, CubeAtAStraightAngleSmoothsEveryCorner)
{
    // The facet normals of each corner's uses, summed by hand from the triangle list of cube().
    const Vec3 sums[8] = {{-2, -2, -2}, {2, -1, -1}, {1, 1, -2}, {-1, 2, -1},
                          {-1, -1, 2},  {1, -2, 1},  {2, 2, 2},  {-2, 1, 1}};
    VyrModel* model = cube();
    vyrComputeFacetNormals(model);
    vyrVertexNormals(model, 180);
    ASSERT_EQ(model->normalcount, 8u);
    for (uint32_t t = 0; t < 12; t++) {
        for (int c = 0; c < 3; c++) {
            uint32_t vertex = model->triangles[t].vertexidx[c];
            SCOPED_TRACE(::testing::Message() << "triangle " << t << " corner " << c);
            EXPECT_EQ(model->triangles[t].normalidx[c], vertex); // one normal per vertex, in vertex order
            Vec3 expected = sums[vertex - 1];
            vyrNormalize3(expected.data());
            EXPECT_EQ(vectorAt(model->normals, vertex), expected);
        }
    }
    vyrFreeModel(model);
}

// A square of two triangles in the plane z = 0, a wall along its edge 1-2 facing +y at a right angle,
// and a 3-4-5 slope along its edge 2-3 tilted 36.87 degrees from it:
//
//   T0 = 1 2 3, T1 = 1 3 4: facet (0, 0, 1)    T2 = 1 5 2: facet (0, 1, 0)    T3 = 2 6 3: facet (-0.6, 0, 0.8)
//
// Worked through at 90 degrees, vertex by vertex, uses highest-numbered triangle first:
//   1: T2 (reference), T1, T0  -> 1 = T2's own; copies 2 for T1, 3 for T0
//   2: T3 (reference), T2, T0  -> 4 = normalised (-0.6, 0, 0.8) + (0, 0, 1) for T3 and T0; copy 5 for T2
//   3: T3 (reference), T1, T0  -> 6 = normalised (-0.6, 0, 0.8) + (0, 0, 1) + (0, 0, 1), shared by all
//   4: T1 -> 7;  5: T2 -> 8;  6: T3 -> 9
TEST(NormalsVertex, WholeOutputOfASmallModelWorkedByHand)
{
    VyrModel* model = handModel({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {0, 0, 4}, {8, 0, 3}},
                                {{1, 2, 3}, {1, 3, 4}, {1, 5, 2}, {2, 6, 3}});
    giveStaleNormals(model);
    vyrComputeFacetNormals(model);
    vyrVertexNormals(model, 90);
    EXPECT_EQ(normalIndices(model), (std::vector<Corners>{{3, 4, 6}, {2, 6, 7}, {1, 8, 5}, {4, 9, 6}}));
    // Rounded to single precision at every step, the sums' lengths are 1.89736652 and 2.86356425;
    // that puts normal 4's x one unit in the last place off the correctly rounded -0.6 / sqrt(3.6).
    const std::vector<Vec3> expected = {
        {0, 1, 0}, {0, 0, 1}, {0, 0, 1}, {-0.316227794f, 0, 0.948683321f}, {0, 1, 0},
        {-0.209529087f, 0, 0.977802396f}, {0, 0, 1}, {0, 1, 0}, {-0.6f, 0, 0.8f},
    };
    ASSERT_EQ(model->normalcount, expected.size());
    for (uint32_t i = 1; i <= model->normalcount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vectorAt(model->normals, i), expected[i - 1]);
    }
    vyrFreeModel(model);
}

TEST(NormalsVertex, EachCornerThatRepeatsAVertexGetsItsOwnIndex)
{
    // Both triangles have zero area: their NaN facets are never averaged, so every corner gets a copy,
    // and a triangle's repeated corners are served in corner order.
    VyrModel* model = handModel({{0, 0, 0}, {1, 0, 0}}, {{1, 1, 2}, {2, 2, 2}});
    giveStaleNormals(model);
    vyrComputeFacetNormals(model);
    vyrVertexNormals(model, 90);
    EXPECT_EQ(normalIndices(model), (std::vector<Corners>{{1, 2, 6}, {3, 4, 5}}));
    EXPECT_EQ(model->normalcount, 6u);
    for (uint32_t i = 1; i <= 6; i++)
        EXPECT_TRUE(std::isnan(model->normals[3 * i]));

    // With a sound facet, the repeated corners share the vertex's smoothed normal.
    setFacetNormals(model, {{0, 0, 1}, {0, 1, 0}});
    vyrVertexNormals(model, 90);
    EXPECT_EQ(normalIndices(model), (std::vector<Corners>{{1, 1, 3}, {2, 2, 2}}));
    EXPECT_EQ(model->normalcount, 3u);
    vyrFreeModel(model);
}

TEST(NormalsVertex, UnusedVerticesAreReportedOnceEachOnStandardError)
{
    vyrtest::ChildResult child = vyrtest::runInChild([] {
        // Vertices 1, 3 and 6 belong to no triangle.
        VyrModel* model = handModel({{0, 0, 0}, {0, 0, 0}, {5, 5, 5}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}},
                                    {{2, 4, 5}, {5, 4, 2}});
        giveStaleNormals(model);
        vyrComputeFacetNormals(model);
        vyrVertexNormals(model, 90);
        std::printf("%u:", model->normalcount);
        for (const Corners& corners : normalIndices(model))
            std::printf(" %u %u %u", corners[0], corners[1], corners[2]);
        vyrFreeModel(model);
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.err, "vyrVertexNormals(): vertex w/o a triangle\n"
                         "vyrVertexNormals(): vertex w/o a triangle\n"
                         "vyrVertexNormals(): vertex w/o a triangle\n");
    // Opposite facets: each used vertex has T1 as reference and gets a copy for T0.
    EXPECT_EQ(child.out, "6: 2 4 6 5 3 1");
}

// The uses kept as one linked list per vertex, newest first, each corner found by searching the
// triangle: the straightforward form, against which the flat arrays must agree bit for bit.
void linkedListVertexNormals(VyrModel* model, float angle)
{
    struct Use {
        uint32_t triangle;
        bool averaged;
        Use* next;
    };
    float threshold = static_cast<float>(std::cos(angle * 3.14159265 / 180.0));
    std::free(model->normals);
    model->normals = static_cast<float*>(std::malloc(3 * sizeof(float) * (3 * model->trianglecount + 1)));
    std::vector<Use*> heads(model->vertexcount + 1, nullptr);
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (uint32_t vertex : model->triangles[t].vertexidx)
            heads[vertex] = new Use{t, false, heads[vertex]};
    auto facet = [model](const Use* use) {
        return model->facetnorms + 3 * model->triangles[use->triangle].facetidx;
    };
    uint32_t next = 1;
    for (uint32_t v = 1; v <= model->vertexcount; v++) {
        float average[3] = {0, 0, 0};
        bool summed = false;
        for (Use* use = heads[v]; use; use = use->next) {
            use->averaged = vyrDot3(facet(use), facet(heads[v])) > threshold;
            for (int axis = 0; use->averaged && axis < 3; axis++)
                average[axis] += facet(use)[axis];
            summed = summed || use->averaged;
        }
        uint32_t smoothed = 0;
        if (summed) {
            vyrNormalize3(average);
            smoothed = next++;
            std::memcpy(model->normals + 3 * smoothed, average, sizeof average);
        }
        for (Use* use = heads[v]; use; use = use->next) {
            VyrTriangle& triangle = model->triangles[use->triangle];
            int corner = triangle.vertexidx[0] == v ? 0 : triangle.vertexidx[1] == v ? 1 : 2;
            if (use->averaged) {
                triangle.normalidx[corner] = smoothed;
            } else {
                std::memcpy(model->normals + 3 * next, facet(use), 3 * sizeof(float));
                triangle.normalidx[corner] = next++;
            }
        }
        while (Use* use = heads[v]) {
            heads[v] = use->next;
            delete use;
        }
    }
    model->normalcount = next - 1;
}

TEST(NormalsVertex, AgreesBitForBitWithLinkedListsOnRandomMeshes)
{
    // Coordinates on a coarse grid, so that coplanar, opposite and zero-area facets all turn up.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> grid(-2, 2);
    const uint32_t vertexcount = 30;
    std::uniform_int_distribution<uint32_t> pick(1, vertexcount);
    for (int mesh = 0; mesh < 20; mesh++) {
        std::vector<Vec3> vertices;
        for (uint32_t v = 0; v < vertexcount; v++)
            vertices.push_back({grid(random) / 2.0f, grid(random) / 2.0f, grid(random) / 2.0f});
        std::vector<Corners> triangles;
        for (uint32_t v = 1; v <= vertexcount; v += 3) // every vertex used, so nothing is reported
            triangles.push_back({v, v + 1, v + 2});
        while (triangles.size() < 80) {
            Corners corners = {pick(random), pick(random), pick(random)};
            if (corners[0] != corners[1] && corners[1] != corners[2] && corners[0] != corners[2])
                triangles.push_back(corners);
        }
        for (float angle : {0.0f, 30.0f, 90.0f, 135.0f, 180.0f}) {
            SCOPED_TRACE(::testing::Message() << "mesh " << mesh << ", " << angle << " degrees");
            VyrModel* flat = handModel(vertices, triangles);
            VyrModel* linked = handModel(vertices, triangles);
            vyrComputeFacetNormals(flat);
            vyrComputeFacetNormals(linked);
            vyrVertexNormals(flat, angle);
            linkedListVertexNormals(linked, angle);
            EXPECT_EQ(normalIndices(flat), normalIndices(linked));
            ASSERT_EQ(flat->normalcount, linked->normalcount);
            EXPECT_TRUE(vyrtest::sameBits(flat->normals + 3, linked->normals + 3,
                                          3 * sizeof(float) * flat->normalcount));
            vyrFreeModel(flat);
            vyrFreeModel(linked);
        }
    }
}

// The cube's corners under three smoothing tables: none (every corner in group 0), one group over
// everything, and a group per face (its two triangles). One group gives the vertex normals of a
// straight angle, which weight no facet, since every triangle of the cube has the same area.
TEST(NormalsSmoothingGroups, CubeSharesNormalsOnlyWithinAGroup)
{
    const struct {
        const char* name;
        std::vector<VyrRun> runs;
        uint32_t normalcount;
        bool asAtAStraightAngle; // else every corner's normal is its facet's
    } cases[] = {
        {"no groups: a copy of the facet at every corner", {}, 36, false},
        {"one group: the vertex normals of a straight angle", {{0, 7}}, 8, true},
        {"a group per face: hard edges, four normals a face",
         {{0, 1}, {2, 2}, {4, 3}, {6, 4}, {8, 5}, {10, 6}}, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VyrModel* model = cube();
        vyrtest::setRuns(&model->smoothingruns, &model->smoothingruncount, c.runs);
        giveStaleNormals(model);
        vyrComputeFacetNormals(model);
        VyrModel* reference = cube();
        vyrComputeFacetNormals(reference);
        vyrVertexNormals(reference, 180);
        vyrSmoothingGroupNormals(model);
        EXPECT_EQ(model->normalcount, c.normalcount);
        std::vector<bool> seen(model->normalcount + 1);
        for (uint32_t t = 0; t < 12; t++) {
            for (int corner = 0; corner < 3; corner++) {
                SCOPED_TRACE(::testing::Message() << "triangle " << t << " corner " << corner);
                uint32_t index = model->triangles[t].normalidx[corner];
                ASSERT_GE(index, 1u);
                ASSERT_LE(index, model->normalcount);
                seen[index] = true;
                Vec3 expected = c.asAtAStraightAngle
                                    ? vectorAt(reference->normals, reference->triangles[t].normalidx[corner])
                                    : vectorAt(model->facetnorms, model->triangles[t].facetidx);
                EXPECT_EQ(vectorAt(model->normals, index), expected);
            }
        }
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), c.normalcount) << "every normal serves";
        vyrFreeModel(reference);
        vyrFreeModel(model);
    }
}

// A square of two triangles in the plane z = 0 (group 1), two walls meeting at a right angle along
// its edge 1-2 and at x = 4 (group 2), and one more wall in group 0 that shares vertices 2 and 6
// with the second:
//
//   T0 = 1 2 3, T1 = 1 3 4: facet (0, 0, 1)   T2 = 1 2 5: facet (0, -1, 0)   T3 = 2 6 5: facet (1, 0, 0)
//   T4 = 3 6 2: facet (1, 0, 0), group 0
//
// Numbered as first met: 1-4 for vertices 1, 2, 3, 4 in group 1; 5-7 for vertices 1, 2, 5 in group
// 2 and 8 for vertex 6 there; 9-11 the copies of T4.
TEST(NormalsSmoothingGroups, GroupsMeetingAtAVertexKeepTheirCrease)
{
    VyrModel* model = handModel({{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}, {4, 0, 4}, {4, 4, 4}},
                                {{1, 2, 3}, {1, 3, 4}, {1, 2, 5}, {2, 6, 5}, {3, 6, 2}});
    vyrtest::setRuns(&model->smoothingruns, &model->smoothingruncount, {{0, 1}, {2, 2}, {4, 0}});
    giveStaleNormals(model);
    vyrComputeFacetNormals(model);
    vyrSmoothingGroupNormals(model);
    EXPECT_EQ(normalIndices(model), (std::vector<Corners>{{1, 2, 3}, {1, 3, 4}, {5, 6, 7}, {6, 8, 7}, {9, 10, 11}}));
    const float half = 0.707106769f; // 1 / sqrt(2) in single precision
    const std::vector<Vec3> expected = {
        {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, -1, 0}, {half, -half, 0}, {half, -half, 0},
        {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0},
    };
    ASSERT_EQ(model->normalcount, expected.size());
    for (uint32_t i = 1; i <= model->normalcount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vectorAt(model->normals, i), expected[i - 1]);
    }
    vyrFreeModel(model);
}

// Vertices 1-4 on the axes of the plane z = 0, vertex 5 above it. A degenerate triangle (1 2 4:
// its corners in a row) weighs nothing but shares the normals of its vertices, and where nothing
// with an area is summed, or the facets summed cancel, a normal is the zero vector, never NaN.
TEST(NormalsSmoothingGroups, DegenerateTrianglesAddNothingAndNoNormalIsNaN)
{
    const Vec3 up = {0, 0, 1}, none = {0, 0, 0};
    const struct {
        const char* what;
        std::vector<Corners> triangles;
        std::vector<VyrRun> runs;
        uint32_t normalcount;
        std::vector<Vec3> corners; // the normal of each corner, triangle by triangle
    } cases[] = {
        {"beside a sound triangle: its normal where they meet, zero at the vertex it has alone",
         {{1, 2, 3}, {1, 2, 4}}, {{0, 1}}, 4, {up, up, up, up, up, none}},
        {"met first: the normals it numbers are the sound triangle's", {{1, 2, 4}, {1, 2, 3}}, {{0, 1}}, 4,
         {up, up, none, up, up, up}},
        {"in group 0: nothing to copy", {{1, 2, 3}, {1, 4, 2}}, {{0, 1}, {1, 0}}, 6, {up, up, up, none, none, none}},
        {"sound facets that cancel: two sides of one triangle", {{1, 2, 5}, {2, 1, 5}}, {{0, 1}}, 3,
         {none, none, none, none, none, none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VyrModel* model = handModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1}}, c.triangles);
        vyrtest::setRuns(&model->smoothingruns, &model->smoothingruncount, c.runs);
        vyrComputeFacetNormals(model);
        vyrSmoothingGroupNormals(model);
        EXPECT_EQ(model->normalcount, c.normalcount);
        for (uint32_t t = 0; t < model->trianglecount; t++)
            for (int corner = 0; corner < 3; corner++) {
                SCOPED_TRACE(::testing::Message() << "triangle " << t << " corner " << corner);
                EXPECT_EQ(vectorAt(model->normals, model->triangles[t].normalidx[corner]), c.corners[3 * t + corner]);
            }
        vyrFreeModel(model);
    }
}

// Whether unit vector n lies within the arc of unit vectors from a to b (up to tolerance): in their
// plane, and no further from either than they are from each other.
bool withinArc(const Vec3& n, const Vec3& a, const Vec3& b, float tolerance)
{
    float across[3];
    vyrCross3(a.data(), b.data(), across);
    vyrNormalize3(across);
    float apart = vyrDot3(a.data(), b.data());
    return std::abs(vyrDot3(n.data(), across)) < tolerance && vyrDot3(n.data(), a.data()) > apart - tolerance &&
           vyrDot3(n.data(), b.data()) > apart - tolerance;
}

// In one group at vertex 1: T0 with facet (0, 0, 1), T1 with facet (1, 0, 1) / sqrt(2), and a
// sliver T2 a millionth as wide as it is long, as rounding leaves three points in a row, whose facet
// (0, -1, 0) lies outside the faces' normals. Weighed by its area it turns neither the normal of
// vertex 1 out of the arc from T0's facet to T1's, nor that of vertex 2 (T0 and T2) from T0's facet.
TEST(NormalsSmoothingGroups, ASliverStaysInsideTheConeOfItsFacesNormals)
{
    VyrModel* model = handModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 1}, {2, 0, 1e-6f}},
                                {{1, 2, 3}, {1, 3, 4}, {1, 2, 5}});
    vyrtest::setRuns(&model->smoothingruns, &model->smoothingruncount, {{0, 1}});
    vyrComputeFacetNormals(model);
    ASSERT_EQ(vectorAt(model->facetnorms, 3), (Vec3{0, -1, 0}));
    vyrSmoothingGroupNormals(model);
    const Vec3 t0 = vectorAt(model->facetnorms, 1), t1 = vectorAt(model->facetnorms, 2);
    const Vec3 atVertex1 = vectorAt(model->normals, model->triangles[0].normalidx[0]);
    const Vec3 atVertex2 = vectorAt(model->normals, model->triangles[0].normalidx[1]);
    EXPECT_TRUE(withinArc(atVertex1, t0, t1, 1e-5f)) << atVertex1[0] << " " << atVertex1[1] << " " << atVertex1[2];
    EXPECT_GT(vyrDot3(atVertex2.data(), t0.data()), 1 - 1e-5f) << atVertex2[0] << " " << atVertex2[1] << " " << atVertex2[2];
    vyrFreeModel(model);
}

TEST(NormalsPreconditions, FailedAssertionsNameTheExpression)
{
    const struct {
        const char* expression;
        void (*call)();
    } cases[] = {
        {"model", [] { vyrComputeFacetNormals(nullptr); }},
        {"model->vertices", [] { VyrModel model{}; vyrComputeFacetNormals(&model); }},
        {"model", [] { vyrVertexNormals(nullptr, 90); }},
        {"model->facetnorms", [] { vyrVertexNormals(handModel({{0, 0, 0}}, {}), 90); }},
        {"model", [] { vyrSmoothingGroupNormals(nullptr); }},
        {"model->facetnorms", [] { vyrSmoothingGroupNormals(handModel({{0, 0, 0}}, {})); }},
        {"model->vertices",
         [] {
             VyrModel model{};
             model.facetnorms = vyrtest::vectorArray(std::vector<Vec3>{});
             vyrSmoothingGroupNormals(&model);
         }},
    };
    for (const auto& c : cases)
        vyrtest::expectAssertionFailure(c.expression, c.call);
}

} // namespace

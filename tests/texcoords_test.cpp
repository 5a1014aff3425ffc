// Planar and sphere-map texture coordinates, and the corners they re-point.
#include "handmodel.h"
#include "base.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using vyrtest::handModel;
using vyrtest::Vec3;

// Puts triangles 0 .. grouped-1 into one group; the rest belong to none. Every uvidx starts at 99.
void groupFirst(VyrModel* model, uint32_t grouped)
{
    VyrGroup* group = vyrObtainGroup(model, "default");
    group->trianglecount = grouped;
    // The extra byte keeps the request above zero when grouped is 0.
    group->triangleidx = static_cast<uint32_t*>(std::malloc(grouped * sizeof(uint32_t) + 1));
    for (uint32_t t = 0; t < grouped; t++)
        group->triangleidx[t] = t;
    // 99 is a marker above every vertex and normal number used in these tests, so a corner that
    // was not re-pointed is easy to tell.
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (uint32_t& uv : model->triangles[t].uvidx)
            uv = 99;
}

// Entries count from 1, leaving the first pair unused: coordinate 1 is uvs[2] and uvs[3].
float s(const VyrModel* model, uint32_t i) { return model->uvs[2 * i]; }
float t(const VyrModel* model, uint32_t i) { return model->uvs[2 * i + 1]; }

TEST(TexCoordsPlanar, ProjectsOntoXZScaledByTheLargestSize)
{
    // The expected values fit s = x / size + 0.5 and t = z / size + 0.5, where size adds the
    // magnitudes of the lowest and highest coordinate. For x from 3 to 5 that is 8, not 2, so x =
    // 5 gives 0.625 + 0.5 = 1.125.
    const struct {
        const char* what;
        std::vector<Vec3> vertices;
        std::vector<std::array<float, 2>> uvs;
    } cases[] = {
        {"the cube with corners at +-1; y plays no part",
         {{1, 0.3f, -1}, {-1, -1, 1}, {1, 1, -1}, {0, 0, 0}, {-1, 0.5f, -1}},
         {{1, 0}, {0, 1}, {1, 0}, {0.5f, 0.5f}, {0, 0}}},
        {"x from 3 to 5 is not centred first and leaves [0, 1]",
         {{3, -1, 1}, {5, 1, -1}, {4, 0, 0}},
         {{0.875f, 0.625f}, {1.125f, 0.375f}, {1, 0.5f}}},
        {"all sizes 0: every vertex at the centre", {{0, 0, 0}, {0, 0, 0}}, {{0.5f, 0.5f}, {0.5f, 0.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VyrModel* model = handModel(c.vertices, {{1, 2, 3}, {2, 3, 1}});
        groupFirst(model, 1);
        vyrPlanarTexCoords(model);
        ASSERT_EQ(model->uvcount, model->vertexcount);
        // Exact comparison works because the nonzero sizes here, 2 and 8, are powers of two, so
        // the divisions round nothing.
        for (uint32_t i = 1; i <= model->uvcount; i++) {
            EXPECT_EQ(s(model, i), c.uvs[i - 1][0]) << "vertex " << i;
            EXPECT_EQ(t(model, i), c.uvs[i - 1][1]) << "vertex " << i;
        }
        const VyrTriangle& grouped = model->triangles[0];
        // Coordinates are numbered as the vertices, so each corner's uvidx must now equal its
        // vertexidx.
        EXPECT_EQ(std::memcmp(grouped.uvidx, grouped.vertexidx, sizeof grouped.uvidx), 0);
        EXPECT_EQ(model->triangles[1].uvidx[0], 99u) << "a triangle of no group keeps its indices";
        vyrFreeModel(model);
    }
}

TEST(TexCoordsPlanar, NoVerticesGiveNoCoordinatesAndReplaceTheOldOnes)
{
    VyrModel* model = handModel({}, {});
    model->uvcount = 2;
    // Two coordinates and the unused entry 0, at two floats each, make six floats.
    model->uvs = static_cast<float*>(std::calloc(6, sizeof(float)));
    vyrPlanarTexCoords(model);
    EXPECT_EQ(model->uvcount, 0u);
    EXPECT_NE(model->uvs, nullptr);
    vyrFreeModel(model);
}

TEST(TexCoordsSphere, GivesTheAnglesOfEachNormalInSinglePrecision)
{
    // (0, -1, 0): asinf(-1) is -1.57079637, and the offset 1.570796325 lies below it, so s falls just
    // under 0.
    const struct {
        // For a normal with x = 0 the rows fit s = asin(y / length) / pi + 0.5: (0, 3, 4) gives
        // asin(0.6) = 0.6435, then 0.2048 + 0.5 = 0.7048. With y = 0 and z positive, t fits acos(x
        // / length) / pi, so x = 0.6 gives 0.2952. Along the x axis both are 0, in either
        // direction.
        Vec3 normal;
        float s, t;
    } cases[] = {
        {{0, 0, 1}, 0.49999994f, 0.5f},        {{0, 0, -1}, 0.49999994f, 0.5f},
        {{1, 0, 0}, 0, 0},                     {{-1, 0, 0}, 0, 0},
        {{0, 1, 0}, 1, 0.5f},                  {{0, -1, 0}, -1.44851011e-08f, 0.5f},
        {{0.6f, 0, 0.8f}, 0.49999994f, 0.295167238f}, {{0, 0.6f, 0.8f}, 0.704832792f, 0.5f},
        {{0, 3, 4}, 0.704832792f, 0.5f}, // only ratios count
    };
    std::vector<Vec3> normals;
    for (const auto& c : cases)
        normals.push_back(c.normal);
    VyrModel* model = handModel({{0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}});
    model->normalcount = static_cast<uint32_t>(normals.size());
    model->normals = vyrtest::vectorArray(normals);
    // Normal numbers 1, 5 and 9 differ from the vertex numbers, which are all 1, so corners
    // re-pointed by vertex instead of by normal would fail the comparison below. 9 is also the
    // last normal.
    model->triangles[0].normalidx[0] = 1;
    model->triangles[0].normalidx[1] = 5;
    model->triangles[0].normalidx[2] = 9;
    groupFirst(model, 1);
    vyrSphereTexCoords(model);
    ASSERT_EQ(model->uvcount, model->normalcount);
    for (uint32_t i = 1; i <= model->uvcount; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s(model, i), cases[i - 1].s);
        EXPECT_EQ(t(model, i), cases[i - 1].t);
    }
    const VyrTriangle& grouped = model->triangles[0];
    EXPECT_EQ(std::memcmp(grouped.uvidx, grouped.normalidx, sizeof grouped.uvidx), 0);
    EXPECT_EQ(model->triangles[1].uvidx[2], 99u);
    vyrFreeModel(model);
}

TEST(TexCoordsPreconditions, FailedAssertionsNameTheExpression)
{
    // The model has a vertex but is given no normals, which the third call below relies on.
    VyrModel* model = handModel({{0, 0, 0}}, {});
    vyrtest::expectAssertionFailure("model", [] { vyrPlanarTexCoords(nullptr); });
    vyrtest::expectAssertionFailure("model", [] { vyrSphereTexCoords(nullptr); });
    // The abort happens in the child's copy of the process, so the parent's model is still intact
    // and has to be freed here.
    vyrtest::expectAssertionFailure("model->normals", [&] { vyrSphereTexCoords(model); });
    vyrFreeModel(model);
}

} // namespace

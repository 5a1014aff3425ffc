// Extents, bounds, fitting into the unit cube, scaling and winding reversal.
#include "handmodel.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using vyrtest::handModel;
using vyrtest::Vec3;

// Model arrays count from 1, so the loop runs from 1 to vertexcount inclusive and slot 0 is never
// read. The result is an ordinary vector from 0: vertex i of the model is element i - 1. A model
// without vertices gives an empty vector.
std::vector<Vec3> verticesOf(const VyrModel* model)
{
    std::vector<Vec3> vertices;
    for (uint32_t i = 1; i <= model->vertexcount; i++)
        vertices.push_back(vyrtest::vectorAt(model->vertices, i));
    return vertices;
}

// Size here is |min| + |max| on each axis, which equals the span only when the bounds lie on
// opposite sides of zero or one of them is zero. A single vertex at x = 2 therefore has size 2 + 2
// = 4, and x from -5 to -3 has size 8. vyrFitUnitCube takes its scale from the same measure.
TEST(BoundsExtents, SizeIsTheSumOfTheAbsoluteBounds)
{
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::vector<Vec3> vertices;
        Vec3 dimensions;
    } cases[] = {
        {"x from 3 to 5 counts 8, not the span 2", {{3, -1, 1}, {5, 1, -1}, {4, 0, 0}}, {8, 2, 2}},
        {"wholly negative axes", {{-5, -2, -1}, {-3, -1, -1}}, {8, 3, 2}},
        {"bounds need not come from vertex 1", {{0, 0, 0}, {-1, 2, 0}, {3, -4, 0.5f}}, {4, 6, 0.5f}},
        {"one vertex", {{2, 0, 0}}, {4, 0, 0}},
        {"a later NaN never becomes a bound", {{1, -1, 2}, {nan, nan, nan}, {-1, 1, 2}}, {2, 2, 4}},
        {"nor one in vertex 1", {{nan, 0, nan}, {1, -1, 2}, {-1, 1, 2}}, {2, 2, 4}},
        {"no vertices", {}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case without vertices still has to get past the assertion on model->vertices that
        // BoundsPreconditions checks, so handModel must supply a non-null array even for an empty
        // list.
        VyrModel* model = handModel(c.vertices, {});
        // No case expects 7, so an axis that vyrExtents failed to write would show up, above all
        // in the case without vertices, where zeros must be stored.
        float dimensions[3] = {7, 7, 7};
        vyrExtents(model, dimensions);
        EXPECT_EQ(dimensions[0], c.dimensions[0]);
        EXPECT_EQ(dimensions[1], c.dimensions[1]);
        EXPECT_EQ(dimensions[2], c.dimensions[2]);
        std::vector<Vec3> after = verticesOf(model);
        // Measuring must not alter the model. The comparison is by bits because two of the cases
        // hold NaN, which compares unequal to itself.
        EXPECT_TRUE(vyrtest::sameBits(after.data(), c.vertices.data(), after.size() * sizeof(Vec3)));
        vyrFreeModel(model);
    }
}

TEST(BoundsBox, SmallestAndLargestCoordinateOfEachAxisWithoutNaN)
{
    const float nan = std::nanf("");
    // An axis without a single number must end with min at +infinity and max at -infinity. Callers
    // can recognise it by min being greater than max; the same holds for all three axes of a model
    // without vertices.
    const float inf = INFINITY;
    const struct {
        const char* what;
        std::vector<Vec3> vertices;
        Vec3 min;
        Vec3 max;
    } cases[] = {
        {"bounds need not come from vertex 1", {{0, 0, 0}, {-1, 2, 0}, {3, -4, 0.5f}}, {-1, -4, 0}, {3, 2, 0.5f}},
        {"a NaN in vertex 1 is skipped", {{nan, 0, nan}, {1, -1, 2}, {-1, 1, 3}}, {-1, -1, 2}, {1, 1, 3}},
        {"a later NaN is skipped", {{1, -1, 2}, {nan, nan, nan}, {-1, 1, 3}}, {-1, -1, 2}, {1, 1, 3}},
        {"wholly negative axes", {{-5, -2, -1}, {-3, -1, -1}}, {-5, -2, -1}, {-3, -1, -1}},
        {"an axis of NaN alone has no number", {{nan, 1, 2}, {nan, 3, 4}}, {inf, 1, 2}, {-inf, 3, 4}},
        {"no vertices", {}, {inf, inf, inf}, {-inf, -inf, -inf}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VyrModel* model = handModel(c.vertices, {});
        float min[3] = {7, 7, 7};
        float max[3] = {7, 7, 7};
        vyrBounds(model, min, max);
        // Comparing by value is enough here, since no expected bound is NaN; it also treats 0 and
        // -0 as equal.
        EXPECT_EQ((Vec3{min[0], min[1], min[2]}), c.min);
        EXPECT_EQ((Vec3{max[0], max[1], max[2]}), c.max);
        vyrFreeModel(model);
    }
}

// The centre is the midpoint of the bounds, but the factor is 2 divided by the largest |min| +
// |max| as it was before centring. For x from 3 to 5 the centre is 4 and the size 8, so the factor
// is 0.25 and x ends between -0.25 and 0.25. When the largest size is 0 there is nothing to divide
// by, and the factor must be 1.
TEST(BoundsFit, CentresThenScalesByTwoOverTheLargestSize)
{
    const float nan = std::nanf("");
    const struct {
        const char* what;
        std::vector<Vec3> before;
        float factor;
        std::vector<Vec3> after;
    } cases[] = {
        {"x from 3 to 5 has size 8, so the model ends smaller than the cube",
         {{3, -1, -1}, {5, 1, 1}, {4, 0, 0.5f}}, 0.25f,
         {{-0.25f, -0.25f, -0.25f}, {0.25f, 0.25f, 0.25f}, {0, 0, 0.125f}}},
        {"-1 to 3 on every axis maps onto the cube exactly",
         {{-1, -1, -1}, {3, 3, 3}, {1, -1, 3}}, 0.5f,
         {{-1, -1, -1}, {1, 1, 1}, {0, -1, 1}}},
        {"already centred, sizes 4, 2, 1", {{-2, -1, -0.5f}, {2, 1, 0.5f}}, 0.5f,
         {{-1, -0.5f, -0.25f}, {1, 0.5f, 0.25f}}},
        {"depth is the largest", {{0, 0, -8}, {1, 1, 8}}, 0.125f, {{-0.0625f, -0.0625f, -1}, {0.0625f, 0.0625f, 1}}},
        {"one vertex off the origin", {{2, 0, 0}}, 0.5f, {{0, 0, 0}}},
        {"every vertex at the origin is left alone", {{-0.0f, 0, 0}, {0, 0, -0.0f}}, 1.0f,
         {{-0.0f, 0, 0}, {0, 0, -0.0f}}},
        {"a NaN in vertex 1 stays, and the others set the scale", {{nan, 0, 0}, {-1, -1, -1}, {3, 3, 3}}, 0.5f,
         {{nan, -0.5f, -0.5f}, {-1, -1, -1}, {1, 1, 1}}},
        {"no vertices", {}, 1.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VyrModel* model = handModel(c.before, {});
        // Exact equality is sound because each expected factor is a power of two, which a float
        // holds without rounding.
        EXPECT_EQ(vyrFitUnitCube(model), c.factor);
        std::vector<Vec3> after = verticesOf(model);
        // This must stop the test on a mismatch, since the loop below indexes c.after by the size
        // of the fitted list.
        ASSERT_EQ(after.size(), c.after.size());
        for (size_t i = 0; i < after.size(); i++) {
            // The trace shows the vertex number as the model counts it, from 1.
            SCOPED_TRACE(i + 1);
            // Bits rather than values are compared so that a NaN coordinate can match itself and a
            // -0 that turned into 0 is noticed.
            EXPECT_TRUE(vyrtest::sameBits(after[i].data(), c.after[i].data(), sizeof(Vec3)))
                << after[i][0] << " " << after[i][1] << " " << after[i][2];
        }
        vyrFreeModel(model);
    }
}

TEST(BoundsFit, LeavesNormalsAndTextureCoordinatesAlone)
{
    VyrModel* model = handModel({{3, -1, -1}, {5, 1, 1}}, {});
    // The counts are set by hand along with the arrays, so that the model really claims to own one
    // entry of each kind while it is fitted.
    model->normalcount = model->facetnormcount = model->uvcount = 1;
    model->normals = vyrtest::vectorArray({{0, 0, 1}});
    model->facetnorms = vyrtest::vectorArray({{0, 1, 0}});
    // A texture coordinate takes two floats and entry 0 is unused, so one entry needs four floats
    // and its first component is uvs[2].
    model->uvs = static_cast<float*>(std::calloc(4, sizeof(float)));
    model->uvs[2] = 0.75f;
    vyrFitUnitCube(model);
    EXPECT_EQ(vyrtest::vectorAt(model->normals, 1), (Vec3{0, 0, 1}));
    EXPECT_EQ(vyrtest::vectorAt(model->facetnorms, 1), (Vec3{0, 1, 0}));
    EXPECT_EQ(model->uvs[2], 0.75f);
    vyrFreeModel(model);
}

// The three calls build on each other: x = 1 stays 1, becomes -1, then -0.5. The normal must stay
// as it is even under the negative factor, which mirrors the vertices through the origin.
TEST(BoundsScale, MultipliesVerticesOnly)
{
    const std::vector<Vec3> vertices = {{1, -2, 0.1f}, {3.5f, 0, -7}};
    VyrModel* model = handModel(vertices, {});
    model->normalcount = 1;
    model->normals = vyrtest::vectorArray({{0.6f, 0.8f, 0}});
    vyrScaleModel(model, 1);
    EXPECT_TRUE(vyrtest::sameBits(verticesOf(model).data(), vertices.data(), vertices.size() * sizeof(Vec3)));
    vyrScaleModel(model, -1);
    // Scaling 0 by -1 gives -0, which this comparison by value accepts as 0; only the step with
    // factor 1 is held to identical bits.
    EXPECT_EQ(verticesOf(model), (std::vector<Vec3>{{-1, 2, -0.1f}, {-3.5f, 0, 7}}));
    EXPECT_EQ(vyrtest::vectorAt(model->normals, 1), (Vec3{0.6f, 0.8f, 0}));
    vyrScaleModel(model, 0.5f);
    EXPECT_EQ(verticesOf(model), (std::vector<Vec3>{{-0.5f, 1, -0.05f}, {-1.75f, 0, 3.5f}}));
    vyrFreeModel(model);
}

// Two triangles whose every index differs, with one facet and one vertex normal each.
VyrModel* windingModel()
{
    VyrModel* model = handModel({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {2, 4, 3}});
    const uint32_t normalidx[2][3] = {{1, 2, 1}, {2, 1, 2}};
    const uint32_t uvidx[2][3] = {{3, 4, 5}, {6, 7, 8}};
    for (uint32_t t = 0; t < 2; t++) {
        std::memcpy(model->triangles[t].normalidx, normalidx[t], sizeof normalidx[t]);
        std::memcpy(model->triangles[t].uvidx, uvidx[t], sizeof uvidx[t]);
        // Facet normals are numbered from 1 as well, so triangle 0 uses normal 1 and triangle 1
        // uses normal 2.
        model->triangles[t].facetidx = t + 1;
    }
    model->facetnormcount = 2;
    // The -0 in the second normal lets a test see that negation changes the sign of a zero too.
    model->facetnorms = vyrtest::vectorArray({{0, 0, 1}, {0, -0.0f, 1}});
    model->normalcount = 2;
    model->normals = vyrtest::vectorArray({{0.6f, 0, 0.8f}, {0, 0.6f, -0.8f}});
    return model;
}

// Reversal exchanges the first and last corner and keeps the middle one, so vertices 2, 4, 3
// become 3, 4, 2. Texture indices move with their corners, 3, 4, 5 becoming 5, 4, 3. The facet
// index stays, because the normal it points to is negated in place.
TEST(BoundsFlip, ReversesCornersAndNegatesBothKindsOfNormals)
{
    VyrModel* model = windingModel();
    // windingModel leaves uvcount to its callers, and the flip moves texture indices only when
    // this count is not zero.
    model->uvcount = 8;
    vyrFlipWinding(model);
    const VyrTriangle& first = model->triangles[0];
    EXPECT_EQ(std::vector<uint32_t>(first.vertexidx, first.vertexidx + 3), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(std::vector<uint32_t>(first.normalidx, first.normalidx + 3), (std::vector<uint32_t>{1, 2, 1}));
    EXPECT_EQ(std::vector<uint32_t>(first.uvidx, first.uvidx + 3), (std::vector<uint32_t>{5, 4, 3}));
    const VyrTriangle& second = model->triangles[1];
    EXPECT_EQ(std::vector<uint32_t>(second.vertexidx, second.vertexidx + 3), (std::vector<uint32_t>{3, 4, 2}));
    EXPECT_EQ(second.facetidx, 2u);
    EXPECT_EQ(vyrtest::vectorAt(model->facetnorms, 1), (Vec3{-0.0f, -0.0f, -1}));
    // The value comparison above cannot tell -0 from 0, so the sign is read directly. Element 3 is
    // x of normal 1, and element 7 is y of normal 2.
    EXPECT_TRUE(std::signbit(model->facetnorms[3]));
    EXPECT_FALSE(std::signbit(model->facetnorms[7])); // -(-0) is +0
    EXPECT_EQ(vyrtest::vectorAt(model->normals, 1), (Vec3{-0.6f, -0.0f, -0.8f}));
    EXPECT_EQ(vyrtest::vectorAt(model->normals, 2), (Vec3{-0.0f, -0.6f, 0.8f}));
    vyrFreeModel(model);
}

// Swapping two corners undoes itself, and negation changes nothing but the sign, so a second flip
// must restore even the signs of zeros.
TEST(BoundsFlip, TwiceGivesTheModelBackBitForBit)
{
    VyrModel* original = windingModel();
    VyrModel* model = windingModel();
    model->uvcount = original->uvcount = 8;
    vyrFlipWinding(model);
    vyrFlipWinding(model);
    EXPECT_TRUE(vyrtest::sameBits(model->triangles, original->triangles, 2 * sizeof(VyrTriangle)));
    // Nine floats cover the unused slot 0 and the two normals after it.
    EXPECT_TRUE(vyrtest::sameBits(model->facetnorms, original->facetnorms, 9 * sizeof(float)));
    EXPECT_TRUE(vyrtest::sameBits(model->normals, original->normals, 9 * sizeof(float)));
    vyrFreeModel(model);
    vyrFreeModel(original);
}

TEST(BoundsFlip, IndicesAreSwappedByTheCountsNotByThePresenceOfArrays)
{
    // normalcount 0 beside a normal array: normal indices and normals stay as they are. uvcount set
    // without a uv array: texture indices are swapped all the same.
    VyrModel* model = windingModel();
    model->normalcount = 0;
    model->uvcount = 8;
    vyrFlipWinding(model);
    // This reference is read again after the second flip below, so the test relies on
    // vyrFlipWinding editing the triangles in place.
    const VyrTriangle& first = model->triangles[0];
    EXPECT_EQ(std::vector<uint32_t>(first.vertexidx, first.vertexidx + 3), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(std::vector<uint32_t>(first.normalidx, first.normalidx + 3), (std::vector<uint32_t>{1, 2, 1}));
    EXPECT_EQ(model->triangles[1].normalidx[0], 2u);
    EXPECT_EQ(model->triangles[1].normalidx[2], 2u);
    EXPECT_EQ(std::vector<uint32_t>(first.uvidx, first.uvidx + 3), (std::vector<uint32_t>{5, 4, 3}));
    EXPECT_EQ(vyrtest::vectorAt(model->normals, 1), (Vec3{0.6f, 0, 0.8f}));
    // The facet normals have their own count, still 2, so they are negated although the vertex
    // normals were skipped.
    EXPECT_EQ(vyrtest::vectorAt(model->facetnorms, 1), (Vec3{0, 0, -1}));

    // And with uvcount 0 the texture indices keep their corners.
    model->uvcount = 0;
    // The second flip returns the vertices from 3, 2, 1 to 1, 2, 3, while the texture indices stay
    // at 5, 4, 3 as the first flip left them.
    vyrFlipWinding(model);
    EXPECT_EQ(std::vector<uint32_t>(first.vertexidx, first.vertexidx + 3), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<uint32_t>(first.uvidx, first.uvidx + 3), (std::vector<uint32_t>{5, 4, 3}));
    vyrFreeModel(model);
}

// Each call breaks one precondition and meets those checked before it, so the assertion that fires
// must carry the expected text. VyrModel model{} zeroes the pointers, giving a valid model with
// null vertices. A null model has to be caught before model->vertices is evaluated, or the call
// would dereference null.
TEST(BoundsPreconditions, FailedAssertionsNameTheExpression)
{
    const struct {
        const char* expression;
        // A plain function pointer suffices because the lambdas capture nothing; each one builds
        // its own model and buffers.
        void (*call)();
    } cases[] = {
        {"model", [] { float d[3]; vyrExtents(nullptr, d); }},
        {"model->vertices", [] { VyrModel model{}; float d[3]; vyrExtents(&model, d); }},
        {"dimensions", [] { VyrModel* model = handModel({{1, 1, 1}}, {}); vyrExtents(model, nullptr); }},
        {"model", [] { float b[3]; vyrBounds(nullptr, b, b); }},
        {"model->vertices", [] { VyrModel model{}; float b[3]; vyrBounds(&model, b, b); }},
        {"min", [] { VyrModel* model = handModel({{1, 1, 1}}, {}); float b[3]; vyrBounds(model, nullptr, b); }},
        {"max", [] { VyrModel* model = handModel({{1, 1, 1}}, {}); float b[3]; vyrBounds(model, b, nullptr); }},
        {"model", [] { vyrFitUnitCube(nullptr); }},
        {"model->vertices", [] { VyrModel model{}; vyrFitUnitCube(&model); }},
        {"model", [] { vyrFlipWinding(nullptr); }},
    };
    for (const auto& c : cases)
        vyrtest::expectAssertionFailure(c.expression, c.call);
}

} // namespace

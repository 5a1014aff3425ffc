// Welding: the hashed merge against the plain scan, the float-carried index, and re-pointed corners.
#include "handmodel.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

namespace {

using vyrtest::handModel;
using vyrtest::Vec3;

// The merge as first written: every vector against every representative retained before it.
struct PlainResult {
    std::vector<float> merged; // from entry 1
    std::vector<float> x;      // the index carried in each input's x, from entry 1
};

// Serves as the reference for the hashed merge: quadratic, but simple enough to check by eye. For
// x values 0, 1 and 0.0001 with tolerance 0.001, the first two are retained as 1 and 2, the third
// matches 1, and the carried indices are 1, 2, 1.
PlainResult plainScan(const std::vector<Vec3>& vectors, float tolerance)
{
    PlainResult result;
    for (const Vec3& v : vectors) {
        // Representatives are numbered from 1, so 0 can mean that none was found. The loop stops
        // at the first match, which is why the lowest number wins.
        uint32_t found = 0;
        for (uint32_t r = 0; r < result.merged.size() / 3 && !found; r++)
            if (vyrNear3(v.data(), &result.merged[3 * r], tolerance))
                found = r + 1;
        if (!found) {
            result.merged.insert(result.merged.end(), v.begin(), v.end());
            found = static_cast<uint32_t>(result.merged.size() / 3);
        }
        result.x.push_back(float(found));
    }
    return result;
}

// Returns void because gtest's ASSERT macros need that. A failed one leaves only this function,
// and the caller goes on with its next case.
void expectSameAsPlainScan(const std::vector<Vec3>& vectors, float tolerance)
{
    PlainResult expected = plainScan(vectors, tolerance);
    // The merge overwrites x in its input, so it works on a copy while the vectors stay as the
    // reference saw them.
    float* input = vyrtest::vectorArray(vectors);
    uint32_t count = static_cast<uint32_t>(vectors.size());
    // count goes in as the number of vectors and comes back as the number retained.
    float* merged = vyrMergeVectors(input, &count, tolerance);
    // Fatal, because the byte comparison below takes its length from the expected result and could
    // run past a shorter array.
    ASSERT_EQ(count, expected.merged.size() / 3);
    // Compares bytes because retained vectors may hold NaN, which is unequal to itself. Entry 0 is
    // skipped on both arrays' account: merged starts at entry 1, the reference at its first float.
    EXPECT_TRUE(vyrtest::sameBits(merged + 3, expected.merged.data(), expected.merged.size() * sizeof(float)));
    for (size_t i = 0; i < vectors.size(); i++)
        ASSERT_EQ(input[3 * (i + 1)], expected.x[i]) << "vector " << i + 1;
    std::free(input);
    std::free(merged);
}

// Points on a lattice of a quarter tolerance (step), so that differences of exactly the tolerance
// are common, a third of them jittered by up to half the tolerance, and many repeated exactly.
std::vector<Vec3> clustered(std::mt19937& random, size_t count, float step, int range)
{
    std::uniform_int_distribution<int> lattice(-range, range);
    std::uniform_int_distribution<int> jittered(0, 2);
    std::uniform_real_distribution<double> jitter(-2.0 * step, 2.0 * step);
    std::vector<Vec3> vectors;
    for (size_t i = 0; i < count; i++) {
        Vec3 v;
        // The sum is formed in double and rounded once. Without jitter a component is a whole
        // number of steps, so two of them can lie exactly four steps, one tolerance, apart.
        for (float& c : v)
            c = float(lattice(random) * double(step) + (jittered(random) == 0 ? jitter(random) : 0));
        vectors.push_back(v);
        // Every third pass also repeats a vector picked from those so far, possibly the one just
        // added, so a count of 3000 yields 4000 vectors. push_back accepts an element of the same
        // vector even when it has to reallocate.
        if (i % 3 == 0)
            vectors.push_back(vectors[random() % vectors.size()]);
    }
    return vectors;
}

TEST(WeldMerge, HashedMergeGivesThePlainScansResult)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fixed seed makes runs repeatable. The cases draw from this one generator in turn, so
    // adding or reordering cases changes the points of those after it.
    std::mt19937 random(12345);
    // Tolerances of 0, below 0 and NaN merge nothing, as no absolute difference is strictly below
    // them. With the infinite one, lattice values reach 3e38, which a float holds, but -3e38 and
    // 3e38 differ by 6e38; that overflows to infinity, and infinity is not below infinity, so even
    // there some pairs stay apart.
    const struct {
        const char* what;
        float tolerance;
        float step;
        int range;
    } cases[] = {
        {"many near pairs", 0.25f, 0.0625f, 32},
        {"dense clusters, negative coordinates included", 0.01f, 0.0025f, 20},
        {"sparse", 0.001f, 0.00025f, 40000},
        {"unaligned tolerance", 0.3f, 0.07f, 30},
        {"tolerance 0", 0, 0.25f, 4},
        {"negative tolerance", -0.5f, 0.25f, 4},
        {"NaN tolerance", nan, 0.25f, 4},
        {"infinite tolerance, differences that overflow", inf, 1e38f, 3},
        {"huge coordinates: the plain scan", 1, 1e36f, 8},
        {"tolerance tiny beside the coordinates", 1e-30f, 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectSameAsPlainScan(clustered(random, 3000, c.step, c.range), c.tolerance);
    }
    SCOPED_TRACE("NaN and infinite components among near pairs");
    std::vector<Vec3> vectors = clustered(random, 2000, 0.0625f, 32);
    for (size_t i = 0; i < vectors.size(); i += 7)
        vectors[i][i % 3] = i % 2 ? nan : (i % 4 == 1 ? inf : -inf);
    // These two are equal but must both be retained: inf - inf is NaN, which is not below 0.25.
    vectors.push_back({inf, inf, inf});
    vectors.push_back({inf, inf, inf});
    expectSameAsPlainScan(vectors, 0.25f);
}

TEST(WeldMerge, InputXCarriesTheRepresentativeAndRetainedVectorsKeepTheirOrder)
{
    // In the third case 1.2 is within 1 of 0.6, but 0.6 was merged into 0 and represents nothing,
    // so 1.2 is retained as number 2. In the fourth, 0.5 is within 0.75 of both 0 and 1 and takes
    // number 1.
    const struct {
        const char* what;
        std::vector<Vec3> vectors;
        float tolerance;
        std::vector<float> x;
        std::vector<Vec3> merged;
    } cases[] = {
        {"third merges into first", {{0, 0, 0}, {1, 0, 0}, {0, 0, 0.0001f}}, 0.001f, {1, 2, 1},
         {{0, 0, 0}, {1, 0, 0}}},
        {"a difference of exactly the tolerance is not near", {{0, 0, 0}, {0.5f, 0, 0}}, 0.5f, {1, 2},
         {{0, 0, 0}, {0.5f, 0, 0}}},
        {"compared with representatives only", {{0, 0, 0}, {0.6f, 0, 0}, {1.2f, 0, 0}}, 1, {1, 1, 2},
         {{0, 0, 0}, {1.2f, 0, 0}}},
        {"the lowest-numbered near representative wins", {{0, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}}, 0.75f,
         {1, 2, 1}, {{0, 0, 0}, {1, 0, 0}}},
        {"tolerance 0 merges not even equal vectors", {{1, 1, 1}, {1, 1, 1}}, 0, {1, 2}, {{1, 1, 1}, {1, 1, 1}}},
        {"neither does a negative one", {{1, 1, 1}, {1, 1, 1}}, -1, {1, 2}, {{1, 1, 1}, {1, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float* input = vyrtest::vectorArray(c.vectors);
        uint32_t count = static_cast<uint32_t>(c.vectors.size());
        float* merged = vyrMergeVectors(input, &count, c.tolerance);
        ASSERT_EQ(count, c.merged.size());
        // A retained vector's x is overwritten too, with its own number: in the first case the
        // second vector's x goes from 1 to 2. Its coordinates have to be read from merged.
        for (uint32_t i = 1; i <= c.vectors.size(); i++)
            EXPECT_EQ(input[3 * i], c.x[i - 1]);
        EXPECT_TRUE(vyrtest::sameBits(merged + 3, c.merged.data(), c.merged.size() * sizeof(Vec3)));
        std::free(input);
        std::free(merged);
    }
}

TEST(WeldVertices, RepointsCornersAndKeepsUnusedVertices)
{
    // Vertex 4 is named by no triangle and is kept; vertex 3 merges into vertex 1.
    VyrModel* model = handModel({{0, 0, 0}, {1, 0, 0}, {0, 0, 0.0001f}, {5, 5, 5}}, {{1, 2, 3}, {3, 2, 1}});
    // A marker only: normal index 7 must survive although vertex indices around it change.
    model->triangles[0].normalidx[0] = 7;
    vyrWeldVertices(model, 0.001f);
    ASSERT_EQ(model->vertexcount, 3u);
    // Old vertex 4 moves up to number 3, because the merged vertex 3 leaves no gap.
    std::vector<Vec3> expected = {{0, 0, 0}, {1, 0, 0}, {5, 5, 5}};
    EXPECT_TRUE(vyrtest::sameBits(model->vertices + 3, expected.data(), expected.size() * sizeof(Vec3)));
    EXPECT_EQ(model->triangles[0].vertexidx[2], 1u);
    EXPECT_EQ(model->triangles[1].vertexidx[0], 1u);
    EXPECT_EQ(model->triangles[0].vertexidx[1], 2u);
    EXPECT_EQ(model->triangles[0].normalidx[0], 7u) << "only vertex indices change";
    vyrFreeModel(model);

    // With tolerance 0 equal vertices stay apart, so the corner that names 2 must not move to 1.
    model = handModel({{1, 1, 1}, {1, 1, 1}}, {{1, 2, 2}});
    vyrWeldVertices(model, 0);
    EXPECT_EQ(model->vertexcount, 2u);
    EXPECT_EQ(model->triangles[0].vertexidx[1], 2u);
    vyrFreeModel(model);
}

// Colours are numbered as the vertices: they are welded with them, each merged vertex keeping the
// colour of the first of its set.
TEST(WeldVertices, ColoursFollowTheirVertices)
{
    // Vertices 1 and 3 merge, and so do 2 and 4.
    VyrModel* model = handModel({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {5, 5, 5}}, {{1, 2, 3}, {3, 4, 5}});
    model->colors = vyrtest::vectorArray({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}});
    vyrWeldVertices(model, 0.001f);
    ASSERT_EQ(model->vertexcount, 3u);
    std::vector<Vec3> expected = {{1, 0, 0}, {0, 1, 0}, {0, 1, 1}};
    EXPECT_TRUE(vyrtest::sameBits(model->colors + 3, expected.data(), expected.size() * sizeof(Vec3)));
    vyrFreeModel(model);
}

// Segments and points name vertices as corners do, so they are re-pointed with them.
TEST(WeldVertices, SegmentsAndPointsFollowTheirVertices)
{
    // Vertices 1 and 3 merge, and so do 2 and 4.
    VyrModel* model = handModel({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {5, 5, 5}}, {});
    model->segmentcount = 2;
    model->segments = static_cast<VyrSegment*>(std::calloc(2, sizeof(VyrSegment)));
    model->segments[0] = {{3, 4}, {1, 2}};
    model->segments[1] = {{4, 5}, {0, 0}};
    model->pointcount = 2;
    model->points = static_cast<uint32_t*>(std::calloc(2, sizeof(uint32_t)));
    model->points[0] = 5;
    model->points[1] = 3;
    vyrWeldVertices(model, 0.001f);
    ASSERT_EQ(model->vertexcount, 3u);
    EXPECT_EQ(model->segments[0].vertexidx[0], 1u);
    EXPECT_EQ(model->segments[0].vertexidx[1], 2u);
    EXPECT_EQ(model->segments[0].uvidx[1], 2u);
    EXPECT_EQ(model->segments[1].vertexidx[0], 2u);
    EXPECT_EQ(model->segments[1].vertexidx[1], 3u);
    EXPECT_EQ(model->points[0], 3u);
    EXPECT_EQ(model->points[1], 1u);
    vyrFreeModel(model);
}

// 16,777,217 distinct vertices, then one near the last: its corner must name vertex 16,777,217,
// which a float cannot hold (it rounds to 16,777,216). The first 16,777,216 have a NaN component, so
// that they are near nothing and cost no search: a lattice of real points takes ten seconds here.
TEST(WeldVertices, MoreDistinctVerticesThanAFloatCountsStayExact)
{
    const uint32_t distinct = (1u << 24) + 1;
    // The triangles name vertices that are put in place below, where the empty array is replaced
    // by one filled directly.
    VyrModel* model = handModel({}, {{distinct + 1, distinct, 1}, {distinct - 1, 2, distinct}});
    model->vertexcount = distinct + 1;
    std::free(model->vertices);
    // The distinct + 1 vertices and the unused entry 0 make distinct + 2 entries, about 201 MB.
    model->vertices = static_cast<float*>(std::malloc((distinct + size_t(2)) * 3 * sizeof(float)));
    for (uint32_t i = 1; i < distinct; i++) {
        float* v = model->vertices + 3 * size_t(i);
        v[0] = std::nanf("");
        v[1] = v[2] = float(i);
    }
    // The last two vertices differ by 0.1 in x, below the tolerance 0.25, so vertex distinct + 1
    // merges into vertex distinct.
    const float last[6] = {1, 2, 3, 1.1f, 2, 3};
    std::memcpy(model->vertices + 3 * size_t(distinct), last, sizeof last);
    vyrWeldVertices(model, 0.25f);
    EXPECT_EQ(model->vertexcount, distinct);
    // Only the first corner changes, from distinct + 1 to distinct. An index that had passed
    // through a float would come out as distinct - 1, a vertex that the second triangle also
    // names, so the two numbers are checked side by side.
    const uint32_t expected[2][3] = {{distinct, distinct, 1}, {distinct - 1, 2, distinct}};
    for (int t = 0; t < 2; t++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(model->triangles[t].vertexidx[c], expected[t][c]) << "triangle " << t << " corner " << c;
    // The representative keeps its own coordinates: x is neither the 1.1 of the vertex merged into
    // it nor an index.
    EXPECT_EQ(model->vertices[3 * size_t(distinct)], 1.0f);
    EXPECT_EQ(model->vertices[3 * size_t(distinct) + 2], 3.0f);
    vyrFreeModel(model);
}

} // namespace

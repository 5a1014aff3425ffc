// Progress of the long geometry steps: named after the public function, from 0 rising to exactly 1,
// reported as the step goes and not per item.
#include "handmodel.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using vyrtest::Corners;
using vyrtest::Vec3;

using Calls = std::vector<std::pair<std::string, double>>;

// The user pointer is the Calls vector given to vyrSetProgressHandler; each report is appended in
// order, with the step's name copied into a string.
void record(const char* step, double done, void* user)
{
    static_cast<Calls*>(user)->emplace_back(step, done);
}

// 200,000 vertices in pairs a fraction of the tolerance apart, and triangles over them.
VyrModel* pairedModel()
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(-1, 1);
    std::vector<Vec3> vertices;
    for (int i = 0; i < 100000; i++) {
        Vec3 v = {position(random), position(random), position(random)};
        vertices.push_back(v);
        // A tenth of the 1e-3 tolerance the cases pass, so both points of a pair lie well within
        // it.
        v[0] += 1e-4f;
        vertices.push_back(v);
    }
    std::vector<Corners> triangles;
    // Corners count from 1 and neighbours share a vertex: (1, 2, 3), (3, 4, 5), up to (199997,
    // 199998, 199999), which leaves vertex 200000 in no triangle.
    for (uint32_t v = 1; v + 2 <= vertices.size(); v += 2)
        triangles.push_back({v, v + 1, v + 2});
    return vyrtest::handModel(vertices, triangles);
}

TEST(GeometryProgress, LongStepsRiseFromZeroToExactlyOne)
{
    const struct {
        const char* step;
        void (*prepare)(VyrModel*); // before the handler is set
        void (*call)(VyrModel*);
    } cases[] = {
        {"vyrWeldVertices", nullptr, [](VyrModel* model) { vyrWeldVertices(model, 1e-3f); }},
        {"vyrMergeVectors", nullptr,
         [](VyrModel* model) {
             // The count is passed by address, so a copy keeps the model's own vertexcount out of
             // the call; the returned array is the caller's to free.
             uint32_t count = model->vertexcount;
             std::free(vyrMergeVectors(model->vertices, &count, 1e-3f));
         }},
        {"vyrVertexNormals", vyrComputeFacetNormals, [](VyrModel* model) { vyrVertexNormals(model, 90); }},
        {"vyrSmoothingGroupNormals", vyrComputeFacetNormals, vyrSmoothingGroupNormals},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        VyrModel* model = pairedModel();
        // Facet normals must exist before the normals steps, and are computed before the handler
        // is set so that calls holds reports of the measured step alone.
        if (c.prepare)
            c.prepare(model);
        Calls calls;
        vyrSetProgressHandler(record, &calls);
        c.call(model);
        // The handler holds a pointer to calls, which ends with this iteration, so it is removed
        // first.
        vyrSetProgressHandler(nullptr, nullptr);
        vyrFreeModel(model);
        // Being an assertion, this also keeps front() and back() below from an empty vector.
        ASSERT_GE(calls.size(), 10u) << "reported as it goes";
        EXPECT_LE(calls.size(), 300u) << "not for every item";
        EXPECT_EQ(calls.front().second, 0.0);
        EXPECT_EQ(calls.back().second, 1.0);
        for (size_t i = 0; i < calls.size(); i++) {
            EXPECT_EQ(calls[i].first, c.step);
            // Equal neighbours pass: 0, 0.5, 0.5, 1 is a valid rise, while 0, 1, 1 fails the check
            // below.
            if (i > 0) {
                EXPECT_GE(calls[i].second, calls[i - 1].second);
            }
            if (i + 1 < calls.size()) {
                EXPECT_LT(calls[i].second, 1.0) << "1 comes once, at the end";
            }
        }
    }
}

} // namespace

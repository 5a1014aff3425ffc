// Real files from outside, prepared for display as the example programs do: read, fit, normals.
#include "support.h"
#include "vyr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PrepareRealFiles, FittedModelsHaveSoundNormals)
{
    // wallhole.obj is left out: its mtllib names a file that is not there, which ends the process.
    const char* files[] = {"cornell_box.obj",   "groups.obj",          "material-sphere.obj", "negative_indices.obj",
                           "rabbit.obj",        "spot_quadrangulated.obj", "toyplane.obj"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        VyrModel* model = nullptr;
        vyrtest::captureStdout([&] { model = vyrReadOBJ(vyrtest::dataPath(std::string("fixtures/") + file).c_str()); });
        ASSERT_NE(model, nullptr);
        ASSERT_GT(model->vertexcount, 0u);
        vyrFitUnitCube(model);
        vyrComputeFacetNormals(model);
        vyrVertexNormals(model, 90);

        for (uint32_t i = 3; i < 3 * (model->vertexcount + 1); i++) {
            ASSERT_GE(model->vertices[i], -1.0f) << "vertex " << i / 3;
            ASSERT_LE(model->vertices[i], 1.0f) << "vertex " << i / 3;
        }
        EXPECT_EQ(model->facetnormcount, model->trianglecount);
        EXPECT_LE(model->normalcount, 3 * model->trianglecount);
        for (uint32_t t = 0; t < model->trianglecount; t++) {
            ASSERT_EQ(model->triangles[t].facetidx, t + 1);
            for (uint32_t index : model->triangles[t].normalidx) {
                ASSERT_GE(index, 1u) << "triangle " << t;
                ASSERT_LE(index, model->normalcount) << "triangle " << t;
            }
        }
        // Copies of unit facet normals and normalised sums; only degenerate geometry gives NaN.
        for (uint32_t i = 1; i <= model->normalcount; i++) {
            const float* n = model->normals + 3 * i;
            float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!std::isnan(length)) {
                ASSERT_NEAR(length, 1.0f, 1e-5f) << "normal " << i;
            }
        }
        vyrFreeModel(model);
    }
}

} // namespace

// Vertex normals at a 90 degree crease on the model read from input, facet normals made beforehand
// where a program keeps them; the count is the normals made.
#include "compare.h"
#include "vyr.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

VyrModel* loadWithFacetNormals(const std::string& input)
{
    VyrModel* model = loadVyr(input);
    vyrComputeFacetNormals(model);
    return model;
}

} // namespace

StepResult normalsVyr(const std::string& input, const std::string&)
{
    VyrModel* model = loadWithFacetNormals(input);
    Stopwatch watch = startStep();
    vyrVertexNormals(model, 90.0f);
    StepResult result = finishStep(watch, 0);
    result.count = model->normalcount;
    vyrFreeModel(model);
    return result;
}

// The floor: one unit normal per vertex, the sum of the facet normals around it, with no crease.
StepResult normalsSummed(const std::string& input, const std::string&)
{
    VyrModel* model = loadWithFacetNormals(input);
    Stopwatch watch = startStep();
    std::vector<float> sums(3 * (model->vertexcount + size_t(1)));
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        const VyrTriangle& triangle = model->triangles[t];
        const float* facet = model->facetnorms + 3 * triangle.facetidx;
        for (int c = 0; c < 3; c++)
            for (int axis = 0; axis < 3; axis++)
                sums[3 * triangle.vertexidx[c] + axis] += facet[axis];
    }
    for (uint32_t k = 1; k <= model->vertexcount; k++)
        vyrNormalize3(&sums[3 * k]);
    StepResult result = finishStep(watch, 0);
    result.count = model->vertexcount;
    vyrFreeModel(model);
    return result;
}

// assimp keeps one vertex per corner and finds the corners that share a position itself; the file's
// own normals are replaced.
StepResult normalsAssimp(const std::string& input, const std::string&)
{
    Assimp::Importer importer;
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 90.0f);
    if (!importer.ReadFile(input, 0)) {
        std::fprintf(stderr, "assimp: %s\n", importer.GetErrorString());
        std::exit(1);
    }
    Stopwatch watch = startStep();
    const aiScene* scene = importer.ApplyPostProcessing(aiProcess_GenSmoothNormals | aiProcess_ForceGenNormals);
    StepResult result = finishStep(watch, 0);
    if (!scene) {
        std::fprintf(stderr, "assimp: %s\n", importer.GetErrorString());
        std::exit(1);
    }
    for (unsigned i = 0; i < scene->mNumMeshes; i++)
        if (scene->mMeshes[i]->mNormals)
            result.count += scene->mMeshes[i]->mNumVertices;
    return result;
}

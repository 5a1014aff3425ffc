// Welding the vertices of the model read from input; the count is the vertices kept.
#include "compare.h"
#include "vyr.h"

#include <meshoptimizer.h>

#include <vector>

StepResult weldVyr(const std::string& input, const std::string&)
{
    VyrModel* model = loadVyr(input);
    Stopwatch watch = startStep();
    vyrWeldVertices(model, 1e-5f);
    StepResult result = finishStep(watch, 0);
    result.count = model->vertexcount;
    vyrFreeModel(model);
    return result;
}

// The same positions and corners, numbered from 0; bitwise equal vertices merge, so this does less
// than a weld within a tolerance. The step ends, like vyrWeldVertices, with the kept vertices in a
// new array and every corner pointing into it.
StepResult weldMeshopt(const std::string& input, const std::string&)
{
    VyrModel* model = loadVyr(input);
    std::vector<float> positions(model->vertices + 3, model->vertices + 3 * (model->vertexcount + size_t(1)));
    std::vector<unsigned> corners;
    corners.reserve(3 * size_t(model->trianglecount));
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (int c = 0; c < 3; c++)
            corners.push_back(model->triangles[t].vertexidx[c] - 1);
    size_t vertexCount = model->vertexcount;
    vyrFreeModel(model);

    Stopwatch watch = startStep();
    std::vector<unsigned> remap(vertexCount);
    size_t kept = meshopt_generateVertexRemap(remap.data(), corners.data(), corners.size(), positions.data(),
                                              vertexCount, 3 * sizeof(float));
    std::vector<unsigned> weldedCorners(corners.size());
    meshopt_remapIndexBuffer(weldedCorners.data(), corners.data(), corners.size(), remap.data());
    std::vector<float> welded(3 * kept);
    meshopt_remapVertexBuffer(welded.data(), positions.data(), vertexCount, 3 * sizeof(float), remap.data());
    StepResult result = finishStep(watch, 0);
    result.count = kept;
    return result;
}

// Writing the model read from input with its normals and texture coordinates; the count is the
// bytes written, and the output is removed afterwards.
#include "compare.h"
#include "vyr.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Counts the bytes written and removes them.
StepResult withOutput(StepResult result, const std::string& output)
{
    // The size is known only once the file is complete, so the writers pass 0 to finishStep and it
    // is filled in here, outside the timed step. A file that cannot be examined counts as 0 bytes.
    result.bytes = fileBytes(output);
    result.count = uint64_t(result.bytes);
    std::remove(output.c_str());
    return result;
}

// The model's indices count from 1, as OBJ's do, so they are printed without an offset.
void printCorners(FILE* file, const VyrTriangle& t)
{
    std::fprintf(file, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", t.vertexidx[0], t.uvidx[0], t.normalidx[0],
                 t.vertexidx[1], t.uvidx[1], t.normalidx[1], t.vertexidx[2], t.uvidx[2], t.normalidx[2]);
}

// The lines vyrWriteOBJ writes under the same mode, in its order, without its comments.
void printModel(FILE* file, const VyrModel* model)
{
    // Slot 0 of each array is skipped: vertex 1 lies at floats 3 to 5.
    for (uint32_t k = 1; k <= model->vertexcount; k++)
        std::fprintf(file, "v %f %f %f\n", model->vertices[3 * k], model->vertices[3 * k + 1], model->vertices[3 * k + 2]);
    for (uint32_t k = 1; k <= model->normalcount; k++)
        std::fprintf(file, "vn %f %f %f\n", model->normals[3 * k], model->normals[3 * k + 1], model->normals[3 * k + 2]);
    // Texture coordinates take two floats each, so number 1 lies at floats 2 and 3.
    for (uint32_t k = 1; k <= model->uvcount; k++)
        std::fprintf(file, "vt %f %f\n", model->uvs[2 * k], model->uvs[2 * k + 1]);
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        // A group name read from a file keeps the blank after "g"; the reader's own "default" has none.
        std::fprintf(file, "g%s%s\n", group->name[0] == ' ' ? "" : " ", group->name);
        // Triangles are reached through their group's list, whose entries index model->triangles
        // from 0; one that no group lists would not be written.
        for (uint32_t i = 0; i < group->trianglecount; i++)
            printCorners(file, model->triangles[group->triangleidx[i]]);
    }
}

} // namespace

StepResult writeVyr(const std::string& input, const std::string& directory)
{
    VyrModel* model = loadVyr(input);
    std::string output = directory + "/written-by-vyr.obj";
    // Loading comes before this, so its time is left out, while the loaded model counts towards
    // the peak as the step's input.
    Stopwatch watch = startStep();
    vyrWriteOBJ(model, output.c_str(), VYR_SMOOTH_NORMALS | VYR_TEXCOORDS);
    StepResult result = finishStep(watch, 0);
    vyrFreeModel(model);
    return withOutput(result, output);
}

StepResult writePrintf(const std::string& input, const std::string& directory)
{
    VyrModel* model = loadVyr(input);
    std::string output = directory + "/written-by-printf.obj";
    Stopwatch watch = startStep();
    FILE* file = std::fopen(output.c_str(), "w");
    if (!file) {
        std::perror(output.c_str());
        std::exit(1);
    }
    printModel(file, model);
    // Closing flushes what stdio still buffers, so it belongs inside the timed step, and a write
    // error may show up only here.
    if (std::fclose(file) != 0) {
        std::perror(output.c_str());
        std::exit(1);
    }
    StepResult result = finishStep(watch, 0);
    vyrFreeModel(model);
    return withOutput(result, output);
}

StepResult writeAssimp(const std::string& input, const std::string& directory)
{
    // The importer owns the scene and must outlive the export.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(input, aiProcess_Triangulate);
    if (!scene) {
        std::fprintf(stderr, "assimp: %s\n", importer.GetErrorString());
        std::exit(1);
    }
    std::string output = directory + "/written-by-assimp.obj";
    Assimp::Exporter exporter;
    Stopwatch watch = startStep();
    aiReturn written = exporter.Export(scene, "obj", output);
    StepResult result = finishStep(watch, 0);
    if (written != aiReturn_SUCCESS) {
        std::fprintf(stderr, "assimp: %s\n", exporter.GetErrorString());
        std::exit(1);
    }
    // The exporter puts a material file beside the OBJ file; its writing is timed, but its bytes
    // are not counted.
    std::remove((directory + "/written-by-assimp.mtl").c_str());
    return withOutput(result, output);
}

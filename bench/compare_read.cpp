// Reading a file into each program's own model: the count is the triangles it holds afterwards.
#include "compare.h"
#include "vyr.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fast_float/fast_float.h>
#include <tiny_obj_loader.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

StepResult readVyr(const std::string& input, const std::string&)
{
    double bytes = fileBytes(input);
    Stopwatch watch = startStep();
    VyrModel* model = loadVyr(input);
    StepResult result = finishStep(watch, bytes);
    result.count = model->trianglecount;
    vyrFreeModel(model);
    return result;
}

StepResult readTinyobj(const std::string& input, const std::string&)
{
    double bytes = fileBytes(input);
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    // The material library beside the file, as this library finds it.
    std::string directory = input.substr(0, input.rfind('/') + 1);
    Stopwatch watch = startStep();
    // Triangulating, and without the white colour per vertex that it would otherwise make up.
    bool read = tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, input.c_str(), directory.c_str(),
                                 true, false);
    StepResult result = finishStep(watch, bytes);
    if (!read) {
        std::fprintf(stderr, "tinyobjloader: %s\n", error.c_str());
        std::exit(1);
    }
    for (const tinyobj::shape_t& shape : shapes)
        result.count += shape.mesh.num_face_vertices.size();
    return result;
}

StepResult readAssimp(const std::string& input, const std::string&)
{
    double bytes = fileBytes(input);
    Assimp::Importer importer;
    Stopwatch watch = startStep();
    const aiScene* scene = importer.ReadFile(input, aiProcess_Triangulate);
    StepResult result = finishStep(watch, bytes);
    if (!scene) {
        std::fprintf(stderr, "assimp: %s\n", importer.GetErrorString());
        std::exit(1);
    }
    for (unsigned i = 0; i < scene->mNumMeshes; i++)
        result.count += scene->mMeshes[i]->mNumFaces;
    return result;
}

namespace {

// Keeps the three numbers of every "v " line in lines[0..size), which ends with a line end.
void parseVertexLines(const char* lines, size_t size, std::vector<float>& positions)
{
    const char* end = lines + size;
    for (const char* line = lines; line < end; line = static_cast<const char*>(std::memchr(line, '\n', end - line)) + 1) {
        if (line[0] != 'v' || line[1] != ' ')
            continue;
        const char* p = line + 2;
        for (int axis = 0; axis < 3; axis++) {
            while (*p == ' ')
                p++;
            float value = 0;
            p = fast_float::from_chars(p, end, value).ptr;
            positions.push_back(value);
        }
    }
}

// Hands every complete line of file to parseVertexLines, a block at a time.
void parseVertexFile(FILE* file, const std::string& name, std::vector<float>& positions)
{
    std::vector<char> block(1 << 20);
    size_t carried = 0; // the start of a line that the previous block cut off
    size_t got;
    while ((got = std::fread(block.data() + carried, 1, block.size() - carried, file)) > 0) {
        size_t filled = carried + got;
        const char* lastEnd = static_cast<const char*>(memrchr(block.data(), '\n', filled));
        if (!lastEnd) {
            std::fprintf(stderr, "%s: a line longer than %zu bytes\n", name.c_str(), block.size());
            std::exit(1);
        }
        size_t complete = lastEnd + 1 - block.data();
        parseVertexLines(block.data(), complete, positions);
        carried = filled - complete;
        std::memmove(block.data(), block.data() + complete, carried);
    }
}

} // namespace

// The floor: the least a reader must do with the vertex lines, reading the file in blocks and
// parsing each number once; every other line is only skipped. The count is the vertices.
StepResult parseVertexNumbers(const std::string& input, const std::string&)
{
    double bytes = fileBytes(input);
    std::vector<float> positions;
    Stopwatch watch = startStep();
    FILE* file = std::fopen(input.c_str(), "rb");
    if (!file) {
        std::perror(input.c_str());
        std::exit(1);
    }
    parseVertexFile(file, input, positions);
    std::fclose(file);
    StepResult result = finishStep(watch, bytes);
    result.count = positions.size() / 3;
    return result;
}

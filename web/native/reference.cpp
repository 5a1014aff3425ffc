// vyr_web_reference DIR FILE MODE [OPERATION...]: what the native library makes of a model, for the
// tests of the WebAssembly package (web/test/) to compare with bit for bit. Reads FILE (a name in
// DIR, which becomes the working directory) with vyrLoadOBJ and the flags VYR_REFERENCE_FLAGS gives,
// applies the operations in order (fit, facet, normals=ANGLE, smoothing, weld=TOLERANCE, flip,
// planar, sphere, scale=FACTOR), and writes into the directory that VYR_REFERENCE_OUT names: the GPU
// arrays of vyrGpuArrays (flags 0) as raw little-endian files (positions, normals, uvs, colors,
// indices, segments, points; draws as material, first, count triples), the model written with vyrSaveOBJ under MODE (the bits of VyrMode) as FILE with its MTL
// file, and messages.txt with every warning in order. A failed read or write prints its error line
// on standard error and exits with 1.
#include "vyr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string out;

void keepMessage(const char* line, void* user)
{
    std::string* messages = static_cast<std::string*>(user);
    *messages += line;
}

template <typename T>
void writeArray(const char* name, const T* values, size_t count)
{
    FILE* file = std::fopen((out + "/" + name).c_str(), "wb");
    if (!file || std::fwrite(values, sizeof(T), count, file) != count || std::fclose(file)) {
        std::perror(name);
        std::exit(1);
    }
}

void writeGpuArrays(const VyrModel* model)
{
    VyrGpuArrays* arrays = vyrGpuArrays(model, 0);
    if (!arrays) {
        std::fputs("out of memory\n", stderr);
        std::exit(1);
    }
    const size_t vertices = arrays->vertexcount;
    writeArray("positions", arrays->positions, 3 * vertices);
    writeArray("normals", arrays->normals, arrays->normals ? 3 * vertices : 0);
    writeArray("uvs", arrays->uvs, arrays->uvs ? 2 * vertices : 0);
    writeArray("colors", arrays->colors, arrays->colors ? 3 * vertices : 0);
    writeArray("indices", arrays->indices, arrays->indexcount);
    std::vector<uint32_t> draws;
    for (uint32_t d = 0; d < arrays->drawcount; d++)
        draws.insert(draws.end(), {arrays->draws[d].material, arrays->draws[d].first, arrays->draws[d].count});
    writeArray("draws", draws.data(), draws.size());
    writeArray("segments", arrays->segments, 2 * size_t(arrays->segmentcount));
    writeArray("points", arrays->points, arrays->pointcount);
    vyrFreeGpuArrays(arrays);
}

void apply(VyrModel* model, const char* operation)
{
    const char* value = std::strchr(operation, '=');
    const float number = value ? std::strtof(value + 1, nullptr) : 0;
    const std::string name(operation, value ? size_t(value - operation) : std::strlen(operation));
    if (name == "fit")
        vyrFitUnitCube(model);
    else if (name == "facet")
        vyrComputeFacetNormals(model);
    else if (name == "normals")
        vyrVertexNormals(model, number);
    else if (name == "smoothing")
        vyrSmoothingGroupNormals(model);
    else if (name == "weld")
        vyrWeldVertices(model, number);
    else if (name == "flip")
        vyrFlipWinding(model);
    else if (name == "planar")
        vyrPlanarTexCoords(model);
    else if (name == "sphere")
        vyrSphereTexCoords(model);
    else if (name == "scale")
        vyrScaleModel(model, number);
    else {
        std::fprintf(stderr, "unknown operation %s\n", operation);
        std::exit(2);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* outEnv = std::getenv("VYR_REFERENCE_OUT");
    if (argc < 4 || !outEnv) {
        std::fprintf(stderr, "usage: VYR_REFERENCE_OUT=OUT %s DIR FILE MODE [OPERATION...]\n", argv[0]);
        return 2;
    }
    out = outEnv;
    if (chdir(argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::string messages;
    vyrSetMessageHandler(keepMessage, &messages);
    char* error;
    const char* flags = std::getenv("VYR_REFERENCE_FLAGS");
    VyrModel* model = vyrLoadOBJ(argv[2], flags ? static_cast<uint32_t>(std::atoi(flags)) : 0, &error);
    if (!model) {
        std::fputs(error, stderr);
        return 1;
    }
    for (int i = 4; i < argc; i++)
        apply(model, argv[i]);
    writeGpuArrays(model);
    if (!vyrSaveOBJ(model, (out + "/" + argv[2]).c_str(), static_cast<VyrMode>(std::atoi(argv[3])), &error)) {
        std::fputs(error, stderr);
        return 1;
    }
    writeArray("messages.txt", messages.data(), messages.size());
    vyrFreeModel(model);
    return 0;
}

// The MTL reader alone on any bytes, served as the library that a model read from memory names.
#include "fuzz.h"
#include "pipeline.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vyr::MemoryFile mtl{reinterpret_cast<const char*>(data), size};
    const vyr::Files files{true, {nullptr, 0}, &mtl};
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    model->filepath = vyr::copyString("fuzz/input.obj");
    model->vertices = static_cast<float*>(std::calloc(3, sizeof(float)));
    vyr::Error error{};
    if (!vyr::readMtl(model, "input.mtl", files, vyrfuzz::blockSizeFor(size), &error))
        vyrfuzz::fault("a library in memory failed to read");
    vyrfuzz::checkModel(model, false);
    if (model->materialcount == 0)
        vyrfuzz::fault("no default material");
    vyrFreeModel(model);
    return 0;
}

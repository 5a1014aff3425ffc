// The MTL reader alone on any bytes, served as the library that a model read from memory names; the
// table must be the same through a small scanner window as through one that holds the whole input.
#include "fuzz.h"
#include "pipeline.h"

#include <cstdlib>

namespace {

std::string readThrough(const vyr::Files& files, size_t blockSize)
{
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    model->filepath = vyr::copyString("fuzz/input.obj");
    model->vertices = static_cast<float*>(std::calloc(3, sizeof(float)));
    vyr::Error error{};
    if (!vyr::readMtl(model, "input.mtl", files, blockSize, &error))
        vyrfuzz::fault("a library in memory failed to read");
    vyrfuzz::checkModel(model, false);
    if (model->materialcount == 0)
        vyrfuzz::fault("no default material");
    std::string text = vyrfuzz::describeModel(model);
    vyrFreeModel(model);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vyr::MemoryFile mtl{reinterpret_cast<const char*>(data), size};
    const vyr::Files files{true, {nullptr, 0}, &mtl, false};
    const size_t blockSize = vyrfuzz::blockSizeFor(size);
    const std::string read = readThrough(files, blockSize);
    if (blockSize != vyr::kBlockSize && read != readThrough(files, vyr::kBlockSize))
        vyrfuzz::fault("the table depends on the scanner window");
    return 0;
}

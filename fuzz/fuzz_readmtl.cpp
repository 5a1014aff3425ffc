// The MTL reader alone on any bytes, served as the library that a model read from memory names; the
// table must be the same through a small scanner window as through one that holds the whole input.
#include "base.h"
#include "files.h"
#include "fuzz.h"
#include "pipeline.h"
#include "readmtl.h"
#include "scan.h"

#include <cstdlib>

namespace {

std::string describeTable(VyrModel* model)
{
    vyrfuzz::checkModel(model, false);
    if (model->materialcount == 0)
        vyrfuzz::fault("no default material");
    std::string text = vyrfuzz::describeModel(model);
    vyrFreeModel(model);
    return text;
}

// Through the public function, as the library of a model that names it.
std::string readPublicly(const vyr::MemoryFile& mtl)
{
    static const char obj[] = "mtllib input.mtl\n";
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJFromMemory("fuzz/input.obj", obj, sizeof obj - 1, mtl.data, mtl.size, 0, &error);
    if (!model)
        vyrfuzz::fault("a library in memory failed to read");
    return describeTable(model);
}

// Through the core with a chosen scanner window, into a model like the one the reader makes.
std::string readThrough(const vyr::Files& files, size_t blockSize)
{
    char* unexpected = nullptr;
    VyrModel* model = vyrLoadOBJFromMemory("fuzz/input.obj", "", 0, nullptr, 0, 0, &unexpected);
    if (!model)
        vyrfuzz::fault("an empty model failed to read");
    model->mtllib = vyr::copyString("input.mtl");
    vyr::Error error{};
    if (!vyr::readMtl(model, "input.mtl", files, blockSize, &error))
        vyrfuzz::fault("a library in memory failed to read");
    return describeTable(model);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vyr::MemoryFile mtl{reinterpret_cast<const char*>(data), size};
    const VyrFileAccess library = vyr::textAccess(&mtl);
    const vyr::Files files{&library, nullptr, false};
    const std::string read = readPublicly(mtl);
    const size_t blockSize = vyrfuzz::blockSizeFor(size);
    if (blockSize != vyr::kBlockSize && read != readThrough(files, blockSize))
        vyrfuzz::fault("the table depends on the scanner window");
    return 0;
}

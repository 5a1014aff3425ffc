// The OBJ reader on any bytes: the OBJ text, then optionally "--mtl--\n" and the text of the material
// library that every mtllib line opens (fuzz.h). The reader must either fail with a message and
// release everything, or give a model whose every index fits its array; and it must read the same,
// model or message, through a small scanner window as through one that holds the whole input.
#include "fuzz.h"
#include "pipeline.h"

#include <cstring>

namespace {

std::string readThrough(const vyr::Files& files, size_t blockSize)
{
    vyr::Error error{};
    VyrModel* model = vyr::readObj("fuzz/input.obj", files, blockSize, &error);
    if (!model) {
        if (!error.failed || error.message.compare(0, 3, "vyr") != 0)
            vyrfuzz::fault("no model and no message");
        return std::string("error: ") + error.message;
    }
    if (error.failed)
        vyrfuzz::fault("a model and a message");
    vyrfuzz::checkModel(model, false);
    std::string text = vyrfuzz::describeModel(model);
    vyrFreeModel(model);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vyrfuzz::Input input = vyrfuzz::splitInput(data, size);
    const vyr::Files files{true, input.obj, input.hasMtl ? &input.mtl : nullptr, false};
    const size_t blockSize = vyrfuzz::blockSizeFor(size);
    const std::string read = readThrough(files, blockSize);
    if (blockSize != vyr::kBlockSize && read != readThrough(files, vyr::kBlockSize))
        vyrfuzz::fault("the model depends on the scanner window");
    return 0;
}

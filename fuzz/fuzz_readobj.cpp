// The OBJ reader on any bytes: the OBJ text, then optionally "--mtl--\n" and the text of the material
// library that every mtllib line opens (fuzz.h). The reader must either fail with a message and
// release everything, or give a model whose every index fits its array.
#include "fuzz.h"
#include "pipeline.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vyrfuzz::Input input = vyrfuzz::splitInput(data, size);
    const vyr::Files files{true, input.obj, input.hasMtl ? &input.mtl : nullptr};
    vyr::Error error{};
    VyrModel* model = vyr::readObj("fuzz/input.obj", files, vyrfuzz::blockSizeFor(size), &error);
    if (!model) {
        if (!error.failed || std::strncmp(error.message, "vyr", 3) != 0)
            vyrfuzz::fault("no model and no message");
        return 0;
    }
    if (error.failed)
        vyrfuzz::fault("a model and a message");
    vyrfuzz::checkModel(model, false);
    vyrFreeModel(model);
    return 0;
}

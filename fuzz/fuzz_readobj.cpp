// The OBJ reader on any bytes, through vyrLoadOBJFromMemory as applications call it: the OBJ text,
// then optionally "--mtl--\n" and the text of the material library that every mtllib line opens
// (fuzz.h); a missing library is optional for one input in three. The reader must either fail with
// a message and release everything, or give a model whose every index fits its array; and the core
// must read the same, model or message, through a small scanner window.
#include "base.h"
#include "files.h"
#include "fuzz.h"
#include "pipeline.h"
#include "readobj.h"
#include "scan.h"

#include <cstdlib>
#include <cstring>

namespace {

// The model as text, or the message; checks that a failure has a message and a model has none.
std::string describe(VyrModel* model, bool failed, const std::string& message)
{
    if (!model) {
        if (!failed || message.compare(0, 3, "vyr") != 0)
            vyrfuzz::fault("no model and no message");
        return "error: " + message;
    }
    if (failed)
        vyrfuzz::fault("a model and a message");
    vyrfuzz::checkModel(model, false);
    std::string text = vyrfuzz::describeModel(model);
    vyrFreeModel(model);
    return text;
}

// Through the public function, as applications read.
std::string readPublicly(const vyrfuzz::Input& input, uint32_t options)
{
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJFromMemory("fuzz/input.obj", input.obj.data, input.obj.size,
                                           input.hasMtl ? input.mtl.data : nullptr, input.mtl.size, options, &error);
    std::string text = describe(model, error != nullptr, error ? error : "");
    std::free(error);
    return text;
}

// Through the core with a chosen scanner window.
std::string readThrough(const vyr::Files& files, size_t blockSize)
{
    vyr::Error error{};
    VyrModel* model = vyr::readObj("fuzz/input.obj", files, blockSize, &error);
    return describe(model, error.failed, error.message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vyrfuzz::Input input = vyrfuzz::splitInput(data, size);
    const bool optional = size % 3 == 0;
    const VyrFileAccess libraries = vyr::textAccess(input.hasMtl ? &input.mtl : nullptr);
    const vyr::Files files{&libraries, &input.obj, optional};
    const std::string read = readPublicly(input, optional ? VYR_LOAD_MTL_OPTIONAL : 0);
    const size_t blockSize = vyrfuzz::blockSizeFor(size);
    if (blockSize != vyr::kBlockSize && read != readThrough(files, blockSize))
        vyrfuzz::fault("the model depends on the scanner window");
    return 0;
}

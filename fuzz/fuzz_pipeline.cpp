// The whole library on what the reader accepts (pipeline.h): the GPU arrays as read, fit, facet
// normals, vertex normals at a crease angle from the input, planar and sphere texture coordinates,
// welding at a tolerance from the input, winding reversal, the GPU arrays again, writing under a
// mode from the input, and reading the written files back, which must give the same counts; where
// the glTF library is built (VYR_FUZZ_GLTF), the model written as GLB and read back by tinygltf too
// (gltfcheck.h).
//
// Input: byte 0 the crease angle ((byte - 16) * 1.5 degrees, so -24 to 358.5), byte 1 the weld
// tolerance (byte / 256, after fitting into -1..1), byte 2 flags (bit 0: sphere texture
// coordinates after the planar ones; bits 1 to 5: the VyrMode to write; bit 6: reverse the
// winding), then an input of the readobj target's form (fuzz.h).
#include "fuzz.h"
#include "pipeline.h"
#ifdef VYR_FUZZ_GLTF
#include "gltfcheck.h"
#endif

#include <cstdlib>
#include <unistd.h>

namespace {

constexpr size_t kHeader = 3;

const std::string& scratchDirectory()
{
    static const std::string directory = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vyrfuzz-XXXXXX";
        if (!mkdtemp(&pattern[0]))
            vyrfuzz::fault("cannot make a scratch directory");
        std::atexit([] { rmdir(scratchDirectory().c_str()); });
        return pattern;
    }();
    return directory;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    const vyrfuzz::Steps steps{(data[0] - 16) * 1.5f, data[1] / 256.0f, (data[2] & 1) != 0,
                               (data[2] & 64) != 0, static_cast<VyrMode>((data[2] >> 1) & 31)};
    const vyrfuzz::Input input = vyrfuzz::splitInput(data + kHeader, size - kHeader);
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJFromMemory("fuzz/input.obj", input.obj.data, input.obj.size,
                                           input.hasMtl ? input.mtl.data : nullptr, input.mtl.size, 0, &error);
    std::free(error);
    if (!model)
        return 0;
    vyrfuzz::runPipeline(model, steps, scratchDirectory());
#ifdef VYR_FUZZ_GLTF
    vyrfuzz::writeGlbAndReadBack(model);
#endif
    vyrFreeModel(model);
    return 0;
}

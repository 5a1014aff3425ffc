// The fast path and the threads on any bytes of the readobj target's form (fuzz.h): a read on one
// thread in one pass, one in two passes with the fast path, and one on three threads with chunks
// small enough that most lines cross a chunk border, must give what the exact rules alone give,
// model, notices and message.
#include "base.h"
#include "files.h"
#include "fuzz.h"
#include "pipeline.h"
#include "readobj.h"
#include "scan.h"

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// Notices go to standard output; the fuzzer's own output must not mix with them, so they are
// gathered in a file of their own for the comparison.
std::string captured(const std::function<VyrModel*()>& read, VyrModel** model)
{
    FILE* capture = std::tmpfile();
    if (!capture)
        vyrfuzz::fault("no temporary file");
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    *model = read();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    std::rewind(capture);
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, capture)) > 0;)
        text.append(block, got);
    std::fclose(capture);
    return text;
}

std::string readWith(const vyr::Files& files, const vyr::ReadSettings& settings)
{
    vyr::Error error{};
    VyrModel* model = nullptr;
    std::string notices = captured([&] { return vyr::readObj("fuzz/input.obj", files, settings, &error); }, &model);
    if (!model) {
        if (!error.failed || error.message.compare(0, 3, "vyr") != 0)
            vyrfuzz::fault("no model and no message");
        return notices + "error: " + error.message;
    }
    if (error.failed)
        vyrfuzz::fault("a model and a message");
    vyrfuzz::checkModel(model, false);
    std::string text = notices + vyrfuzz::describeModel(model);
    vyrFreeModel(model);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const vyrfuzz::Input input = vyrfuzz::splitInput(data, size);
    const VyrFileAccess libraries = vyr::textAccess(input.hasMtl ? &input.mtl : nullptr);
    const vyr::Files files{&libraries, &input.obj, size % 3 == 0};
    const size_t blockSize = vyrfuzz::blockSizeFor(size);
    const std::string exact = readWith(files, {vyr::kBlockSize, true, 1, 0});
    if (readWith(files, {blockSize, false, 1, 0}) != exact)
        vyrfuzz::fault("the one pass reads otherwise than the exact rules");
    if (readWith(files, {blockSize, false, 1, 0, false}) != exact)
        vyrfuzz::fault("the fast path reads otherwise than the exact rules");
    if (readWith(files, {blockSize, false, 3, 1 + size % 23}) != exact)
        vyrfuzz::fault("the threads read otherwise than the exact rules");
    return 0;
}

// What an application embedding the library needs: errors as results, reading from memory, and the
// routing of messages and progress.
#include "cores.h"

#include <cstdarg>
#include <cstdlib>

namespace {

VyrMessageHandler messageHandler = nullptr;
void* messageUser = nullptr;
VyrProgressHandler progressHandler = nullptr;
void* progressUser = nullptr;

// The least rise of done from one call to the next: a step makes at most 257 calls from 0 to 1, then
// its last, with 1. Enough for a smooth bar, few enough to cost nothing.
constexpr double kProgressStep = 1.0 / 256;

VyrModel* load(const char* name, const vyr::Files& files, char** error)
{
    vyr::Error failure{};
    VyrModel* model = vyr::readObj(name, files, vyr::kBlockSize, &failure);
    *error = vyr::errorForCaller(failure);
    return model;
}

} // namespace

namespace vyr {

void report(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (!messageHandler) {
        std::vfprintf(stream, format, args);
        va_end(args);
        return;
    }
    // Most lines fit; a longer one (a long name in it) gets a buffer of its own.
    char line[512];
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(line, sizeof line, format, args);
    if (length >= 0 && static_cast<size_t>(length) < sizeof line) {
        messageHandler(line, messageUser);
    } else if (length >= 0) {
        try {
            std::string longer(static_cast<size_t>(length), '\0');
            std::vsnprintf(&longer[0], longer.size() + 1, format, again);
            messageHandler(longer.c_str(), messageUser);
        } catch (const std::bad_alloc&) {
            // Without memory for the whole line, its beginning is better than nothing.
            messageHandler(line, messageUser);
        }
    }
    va_end(again);
    va_end(args);
}

Progress::Progress(const char* step) : step_(step), active_(progressHandler != nullptr)
{
    update(0);
}

Progress::~Progress()
{
    if (active_)
        progressHandler(step_, 1.0, progressUser);
}

void Progress::report(double done)
{
    progressHandler(step_, done, progressUser);
    reported_ = done;
    next_ = done + kProgressStep;
}

} // namespace vyr

VyrModel* vyrLoadOBJ(const char* path, uint32_t options, char** error)
{
    VYR_ASSERT(path);
    VYR_ASSERT(error);
    vyr::Files files{};
    files.mtlOptional = options & VYR_LOAD_MTL_OPTIONAL;
    return load(path, files, error);
}

VyrModel* vyrLoadOBJFromMemory(const char* name, const char* obj, size_t objsize, const char* mtl,
                               size_t mtlsize, uint32_t options, char** error)
{
    VYR_ASSERT(name);
    VYR_ASSERT(obj || objsize == 0);
    VYR_ASSERT(error);
    const vyr::MemoryFile library{mtl, mtl ? mtlsize : 0};
    vyr::Files files{true, {obj ? obj : "", obj ? objsize : 0}, mtl ? &library : nullptr,
                     (options & VYR_LOAD_MTL_OPTIONAL) != 0};
    return load(name, files, error);
}

bool vyrSaveOBJ(VyrModel* model, const char* filename, VyrMode mode, char** error)
{
    VYR_ASSERT(model);
    VYR_ASSERT(filename);
    VYR_ASSERT(error);
    vyr::Error failure{};
    bool written = vyr::writeObj(model, filename, mode, &failure);
    *error = vyr::errorForCaller(failure);
    return written;
}

void vyrSetMessageHandler(VyrMessageHandler handler, void* user)
{
    messageHandler = handler;
    messageUser = handler ? user : nullptr;
}

void vyrSetProgressHandler(VyrProgressHandler handler, void* user)
{
    progressHandler = handler;
    progressUser = handler ? user : nullptr;
}

// What an application embedding the library needs: errors as results, reading from memory, options
// per call, and the routing of messages and progress.
#include "base.h"
#include "files.h"
#include "readobj.h"
#include "scan.h"
#include "threads.h"
#include "writeobj.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

namespace {

// The process-wide handlers, the defaults of every call.
VyrMessageHandler messageHandler = nullptr;
void* messageUser = nullptr;
VyrProgressHandler progressHandler = nullptr;
void* progressUser = nullptr;

// The handlers of the public call in progress on this thread; null outside one.
thread_local const vyr::CallHandlers* callHandlers = nullptr;

// The least rise of done from one call to the next: a step makes at most 257 calls from 0 to 1, then
// its last, with 1. Enough for a smooth bar, few enough to cost nothing.
constexpr double kProgressStep = 1.0 / 256;

// Where messages go now: the call's handler, else the process-wide one; null: printed.
VyrMessageHandler messageRoute(void** user)
{
    if (callHandlers && callHandlers->message) {
        *user = callHandlers->messageUser;
        return callHandlers->message;
    }
    *user = messageUser;
    return messageHandler;
}

// Where progress goes now, as messageRoute; null: nowhere.
VyrProgressHandler progressRoute(void** user)
{
    if (callHandlers && callHandlers->progress) {
        *user = callHandlers->progressUser;
        return callHandlers->progress;
    }
    *user = progressUser;
    return progressHandler;
}

// Copies the caller's field into known when the caller's record, of givenSize bytes, holds it whole;
// the field keeps its default otherwise. The caller's record is read as bytes: it may be shorter
// than this library's. Fields are only ever appended, each at or after the sizeof of the record
// without it, so that a shorter record's trailing padding is never taken for a field.
template <typename Record, typename Field>
void takeField(Field* field, Record* known, const Record* given, size_t givenSize)
{
    size_t offset = static_cast<size_t>(reinterpret_cast<char*>(field) - reinterpret_cast<char*>(known));
    if (offset + sizeof(Field) <= givenSize)
        std::memcpy(field, reinterpret_cast<const char*>(given) + offset, sizeof(Field));
}

VyrLoadOptions knownLoadOptions(const VyrLoadOptions* given)
{
    VyrLoadOptions known = vyrDefaultLoadOptions();
    if (!given)
        return known;
    VYR_ASSERT(given->size >= sizeof given->size);
    takeField(&known.flags, &known, given, given->size);
    takeField(&known.messagehandler, &known, given, given->size);
    takeField(&known.messageuser, &known, given, given->size);
    takeField(&known.progresshandler, &known, given, given->size);
    takeField(&known.progressuser, &known, given, given->size);
    takeField(&known.threads, &known, given, given->size);
    takeField(&known.access, &known, given, given->size);
    takeField(&known.failure, &known, given, given->size);
    if (known.access) {
        VYR_ASSERT(known.access->open);
        VYR_ASSERT(known.access->read);
        VYR_ASSERT(known.access->close);
    }
    return known;
}

VyrSaveOptions knownSaveOptions(const VyrSaveOptions* given)
{
    VyrSaveOptions known = vyrDefaultSaveOptions();
    if (!given)
        return known;
    VYR_ASSERT(given->size >= sizeof given->size);
    takeField(&known.messagehandler, &known, given, given->size);
    takeField(&known.messageuser, &known, given, given->size);
    takeField(&known.progresshandler, &known, given, given->size);
    takeField(&known.progressuser, &known, given, given->size);
    return known;
}

VyrModel* load(const char* name, const vyr::Files& files, unsigned threads, char** error, VyrLoadFailure* kind)
{
    vyr::Error failure{};
    const vyr::ReadSettings settings{vyr::kBlockSize, false, std::min(threads, vyr::kMaxReaderThreads), 0};
    VyrModel* model = vyr::readObj(name, files, settings, &failure);
    *error = vyr::errorForCaller(failure);
    if (kind)
        *kind = failure.failed ? failure.kind : VYR_LOAD_SUCCEEDED;
    return model;
}

// A file of textAccess: the text and how much of it has been read.
struct TextFile {
    vyr::MemoryFile text;
    size_t taken;
};

void* openText(const char*, void* user)
{
    if (!user)
        return nullptr;
    TextFile* file = vyr::allocateArray<TextFile>(1);
    file->text = *static_cast<const vyr::MemoryFile*>(user);
    return file;
}

size_t readText(void* handle, char* buffer, size_t size, void*)
{
    TextFile* file = static_cast<TextFile*>(handle);
    size_t got = std::min(size, file->text.size - file->taken);
    if (got > 0)
        std::memcpy(buffer, file->text.data + file->taken, got);
    file->taken += got;
    return got;
}

void closeText(void* handle, void*)
{
    std::free(handle);
}

} // namespace

namespace vyr {

CallScope::CallScope(const CallHandlers& handlers) : outer_(callHandlers)
{
    callHandlers = &handlers;
}

CallScope::~CallScope()
{
    callHandlers = outer_;
}

void report(FILE* stream, const char* format, ...)
{
    void* user;
    VyrMessageHandler handler = messageRoute(&user);
    va_list args;
    va_start(args, format);
    if (!handler) {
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
        handler(line, user);
    } else if (length >= 0) {
        try {
            std::string longer(static_cast<size_t>(length), '\0');
            std::vsnprintf(&longer[0], longer.size() + 1, format, again);
            handler(longer.c_str(), user);
        } catch (const std::bad_alloc&) {
            // Without memory for the whole line, its beginning is better than nothing.
            handler(line, user);
        }
    }
    va_end(again);
    va_end(args);
}

Progress::Progress(const char* step) : step_(step), handler_(progressRoute(&user_))
{
    update(0);
}

Progress::~Progress()
{
    if (handler_)
        handler_(step_, 1.0, user_);
}

void Progress::report(double done)
{
    handler_(step_, done, user_);
    reported_ = done;
    next_ = done + kProgressStep;
}

VyrFileAccess textAccess(const MemoryFile* text)
{
    return VyrFileAccess{openText, readText, closeText, const_cast<MemoryFile*>(text)};
}

} // namespace vyr

VyrLoadOptions vyrDefaultLoadOptions(void)
{
    VyrLoadOptions options{};
    options.size = sizeof options;
    return options;
}

VyrSaveOptions vyrDefaultSaveOptions(void)
{
    VyrSaveOptions options{};
    options.size = sizeof options;
    return options;
}

VyrModel* vyrLoadOBJWith(const char* path, const VyrLoadOptions* options, char** error)
{
    VYR_ASSERT(path);
    VYR_ASSERT(error);
    const VyrLoadOptions known = knownLoadOptions(options);
    const vyr::CallHandlers handlers{known.messagehandler, known.messageuser, known.progresshandler,
                                     known.progressuser};
    vyr::CallScope scope(handlers);
    const vyr::Files files{known.access, nullptr, (known.flags & VYR_LOAD_MTL_OPTIONAL) != 0};
    return load(path, files, known.threads, error, known.failure);
}

VyrModel* vyrLoadOBJ(const char* path, uint32_t options, char** error)
{
    VYR_ASSERT(path);
    VYR_ASSERT(error);
    VyrLoadOptions given = vyrDefaultLoadOptions();
    given.flags = options;
    return vyrLoadOBJWith(path, &given, error);
}

VyrModel* vyrLoadOBJFromMemory(const char* name, const char* obj, size_t objsize, const char* mtl,
                               size_t mtlsize, uint32_t options, char** error)
{
    VYR_ASSERT(name);
    VYR_ASSERT(obj || objsize == 0);
    VYR_ASSERT(error);
    const vyr::MemoryFile text{obj ? obj : "", obj ? objsize : 0};
    const vyr::MemoryFile library{mtl, mtl ? mtlsize : 0};
    const VyrFileAccess libraries = vyr::textAccess(mtl ? &library : nullptr);
    const vyr::Files files{&libraries, &text, (options & VYR_LOAD_MTL_OPTIONAL) != 0};
    return load(name, files, 0, error, nullptr);
}

bool vyrSaveOBJWith(VyrModel* model, const char* filename, VyrMode mode, const VyrSaveOptions* options,
                    char** error)
{
    VYR_ASSERT(model);
    VYR_ASSERT(filename);
    VYR_ASSERT(error);
    const VyrSaveOptions known = knownSaveOptions(options);
    const vyr::CallHandlers handlers{known.messagehandler, known.messageuser, known.progresshandler,
                                     known.progressuser};
    vyr::CallScope scope(handlers);
    vyr::Error failure{};
    bool written = vyr::writeObj(model, filename, mode, &failure);
    *error = vyr::errorForCaller(failure);
    return written;
}

bool vyrSaveOBJ(VyrModel* model, const char* filename, VyrMode mode, char** error)
{
    VYR_ASSERT(model);
    VYR_ASSERT(filename);
    VYR_ASSERT(error);
    return vyrSaveOBJWith(model, filename, mode, nullptr, error);
}

void vyrSetMessageHandler(VyrMessageHandler handler, void* user)
{
    messageHandler = handler;
    messageUser = handler ? user : nullptr;
}

void vyrReport(const char* line)
{
    VYR_ASSERT(line);
    vyr::report(stdout, "%s", line);
}

void vyrSetProgressHandler(VyrProgressHandler handler, void* user)
{
    progressHandler = handler;
    progressUser = handler ? user : nullptr;
}

// What every source of the library uses: asserts, checked allocation, errors, messages and progress.
#ifndef VYR_BASE_H
#define VYR_BASE_H

#include "vyr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

// Preconditions are programming errors: checked in every build type, Release included, so that a
// null model is never dereferenced silently.
#define VYR_ASSERT(expr) \
    ((expr) ? (void)0 : vyr::assertionFailed(#expr, __FILE__, __LINE__, __func__))


namespace vyr {

// Inline, so that the drawing library, which links to the model library's public functions alone,
// asserts as it does.
[[noreturn]] inline void assertionFailed(const char* expr, const char* file, int line, const char* function)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, expr);
    std::abort();
}

// ---- Memory (model.cpp) ----
// Every allocation of the library goes through these or through operator new, so that each one is
// checked: a failure throws std::bad_alloc, which the public functions catch (the readers and
// writers turn it into their error, the others into outOfMemory). A fault-injection build
// (VYR_FAULT_INJECTION) lets tests make any one of them fail.

// count * size zero-filled bytes, the product checked for overflow.
void* allocate(size_t count, size_t size);
template <typename T>
T* allocateArray(size_t count)
{
    return static_cast<T*>(allocate(count, sizeof(T)));
}
// Shrinks block to count * size bytes; when the system refuses, the old block, which is larger,
// is kept, since dropping it would lose the data.
void* shrink(void* block, size_t count, size_t size);
// A malloc'ed copy of text, so that C callers may free it.
char* copyString(const char* text);
// What vyrObtainGroup and vyrPathDirectory do, throwing when out of memory.
VyrGroup* obtainGroup(VyrModel* model, const char* name);
char* pathDirectory(const char* path);
// Everything of path up to and including its last '/', or "" without one.
std::string directoryOf(const char* path);
// Where a read looks for the material library name of the OBJ file at objpath (null: none): beside it.
std::string libraryPath(const char* objpath, const char* name);
// The malloc'ed copy for a C caller, or null when even that cannot be allocated: never throws.
char* copyForCaller(const std::string& text);

// Owns a block from allocate or shrink until it is released to its final owner, so that an early
// return or a std::bad_alloc frees it.
struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;

// Maps the whole pages of block from byte from to byte to writable in one call, where the system
// can: the kernel then fills them at about half the cost of one fault a page as they are first
// written. A hint only: the contents stay as they are, and without it the pages fault in as usual.
// False when the system could not.
bool prefault(void* block, size_t from, size_t to);
// allocateArray for an array written whole soon after: its pages are mapped at once (see prefault).
template <typename T>
T* allocateMapped(size_t count)
{
    T* array = allocateArray<T>(count);
    prefault(array, 0, count * sizeof(T));
    return array;
}

// allocateArray for an array whose pages are all touched soon, some read before they are written:
// the pages are mapped writable at once (see prefault), or written once with zeros where the system
// cannot, since a fresh page that is read first maps the shared zero page and faults a second time
// when written, which costs far more than writing it.
template <typename T>
T* allocateWritten(size_t count)
{
    T* array = allocateArray<T>(count);
    if (!prefault(array, 0, count * sizeof(T)))
        std::memset(static_cast<void*>(array), 0, count * sizeof(T));
    return array;
}

// Grows block to count * size bytes; throws std::bad_alloc, the block kept, when that fails.
void* grow(void* block, size_t count, size_t size);


// Prints "<function>() failed: out of memory." on standard error and ends the process with status 1:
// what operations without an error result do when an allocation fails.
[[noreturn]] void outOfMemory(const char* function);

// Runs body and returns what it returns; a std::bad_alloc from it ends in outOfMemory(function).
template <typename Body>
auto exitOnOutOfMemory(const char* function, Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        outOfMemory(function);
    }
}

// ---- Look-ups (model.cpp) ----

// What vyrDrawnMaterial gives, inline for the loops over every drawn triangle, where a call for
// each would cost more than the rest of a triangle's work in WebAssembly.
inline uint32_t drawnMaterial(const VyrModel* model, const VyrGroup& group, uint32_t i)
{
    return model->materialruns ? vyrTriangleMaterial(model, group.triangleidx[i]) : group.material;
}

// ---- Errors, messages and progress (model.cpp, embed.cpp) ----

// A fatal error travels up as this record; only the public entry points print it and end the
// process (or hand it to the caller), so the cores can be tested and fuzzed in process.
struct Error {
    bool failed;
    VyrLoadFailure kind; // what failed, for the callers that tell files from content
    FILE* stream;        // where the entry point prints it: stderr, or stdout for unknown tokens
    std::string message; // the whole line, line end included; as long as the paths in it
    // Set when the message itself could not be allocated: the path of an out-of-memory failure of
    // the function named in outOfMemoryFunction, printed without allocating.
    const char* outOfMemoryFunction;
    const char* outOfMemoryAction;
    const char* outOfMemoryPath;
    // The line, cut to fit, when there was no memory for the whole of it.
    char shortMessage[256];
};

// Records the first failure only: later ones are consequences of it. Never throws: a message that
// cannot be allocated is left empty.
void fail(Error* error, FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));
// fail, for a file that cannot be opened or read.
void failFile(Error* error, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "<function>() failed: out of memory reading "<path>"." (writing, for the writers), recorded
// without needing memory for it. action is "reading" or "writing".
void failOutOfMemory(Error* error, const char* function, const char* action, const char* path);

// The line an error prints, for a caller: malloc'ed, or null when it cannot be allocated.
char* errorForCaller(const Error& error);

// Prints a failed error on its stream and ends the process with status 1; returns otherwise.
void exitOnError(const Error& error);

// The handlers of one public call; a null handler falls back to the process-wide one.
struct CallHandlers {
    VyrMessageHandler message;
    void* messageUser;
    VyrProgressHandler progress;
    void* progressUser;
};

// Makes handlers those of every message and progress step on the calling thread while it lives,
// also of the public functions the call uses on the way (vyrFindMaterial): the public entry point
// with options holds one for the whole call. The reader's worker threads neither report nor show
// progress, so a thread's own scope is all they need. Scopes nest: the inner call's handlers win
// until it ends.
class CallScope {
public:
    explicit CallScope(const CallHandlers& handlers);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    const CallHandlers* outer_;
};

// A line after which the library goes on (a warning, a notice): to the message handler of the call,
// else to the process-wide one, else printed on stream. Never throws.
void report(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a long step's progress to the progress handler of the call, else to the process-wide one,
// as it is when the step starts: done from 0 to 1, at most a few hundred calls per step, and always
// a last call with 1 when the step ends, however it ends.
class Progress {
public:
    explicit Progress(const char* step);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Cheap enough to call for every line or item: the handler is called only when done has moved
    // on by a step since its last call.
    void update(double done)
    {
        done = from_ + (1 - from_) * done;
        if (handler_ && done >= next_)
            report(done);
    }
    // From here on, done counts the rest of the step from what was last reported: the step is done
    // again another way, and progress never goes back.
    void continueInRest() { from_ = reported_; }

private:
    void report(double done);
    const char* step_;
    VyrProgressHandler handler_;
    void* user_;
    double next_ = 0;
    double from_ = 0;
    double reported_ = 0;
};

} // namespace vyr

#endif

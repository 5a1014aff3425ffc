// Helpers shared by the library's source files; not installed, not part of the interface.
#ifndef VYR_INTERNAL_H
#define VYR_INTERNAL_H

#include "vyr.h"

#include <cstdio>

// Preconditions are programming errors: checked in every build type, Release included, so that a
// null model is never dereferenced silently.
#define VYR_ASSERT(expr) \
    ((expr) ? (void)0 : vyr::assertionFailed(#expr, __FILE__, __LINE__, __func__))

namespace vyr {

[[noreturn]] void assertionFailed(const char* expr, const char* file, int line, const char* function);

// A fatal error travels up as this record; only the public entry points print it and end the
// process, so the cores can be tested and fuzzed in process.
struct Error {
    bool failed;
    FILE* stream;       // where the entry point prints it: stderr, or stdout for unknown tokens
    char message[1024]; // the whole line, line end included
};

// Records the first failure only: later ones are consequences of it.
void fail(Error* error, FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Prints a failed error on its stream and ends the process with status 1; returns otherwise.
void exitOnError(const Error& error);

// The writers without the process exit: false, with error set, when a file could not be written;
// any earlier file of the same name is then left as it was.
bool writeObj(VyrModel* model, const char* filename, VyrMode mode, Error* error);
bool writeMtl(VyrModel* model, const char* objpath, const char* mtlname, Error* error);

// A malloc'ed copy of text, so that C callers may free it.
char* copyString(const char* text);

} // namespace vyr

#endif

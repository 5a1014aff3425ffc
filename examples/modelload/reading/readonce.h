// The one pass of a read on one thread (readonce.cpp): growing arrays, checked against the totals at
// their end.
#ifndef VYR_READONCE_H
#define VYR_READONCE_H

#include "base.h"
#include "files.h"
#include "readobj.h"
#include "scan.h"

namespace vyr {

enum OnceResult {
    ONCE_READ,   // the model is read
    ONCE_FAILED, // the read failed, error set: a library could not be read
    ONCE_UNSURE  // nothing printed or set: the file is for the two passes
};

// Reads the OBJ file from the scanner's start into model in one pass, where it can show that the
// two passes would read it alike.
OnceResult readInOnePass(VyrModel* model, Scanner* scanner, const ReadSettings& settings, const Files& files,
                         Progress* progress, Error* error);

} // namespace vyr

#endif

// The OBJ reader without its fatal exit (readobj.cpp), as the public entry points share it: it
// returns the model and leaves the error in an Error for its caller to print or hand over.
#ifndef VYR_READOBJ_H
#define VYR_READOBJ_H

#include "base.h"
#include "files.h"

#include <cstddef>

namespace vyr {

// The OBJ reader without its fatal exit: the model, or null with error filled and everything
// released. blockSize is the scanner's window (kBlockSize; tests make it tiny to cross boundaries).
VyrModel* readObj(const char* path, const Files& files, size_t blockSize, Error* error);

// How an OBJ file is read. The fast path and the threads give the same model, messages and status
// as the exact rules alone, whatever the settings; tests compare them.
struct ReadSettings {
    size_t blockSize;  // the scanner's window (kBlockSize; tests make it tiny to cross boundaries)
    bool exact;        // every statement through the exact rules, none through the fast path
    unsigned threads;  // 0: as readerThreads(0) says (VYR_THREADS, else the cores this process may run on)
    size_t chunkSize;  // bytes per thread's share; 0: chosen from the file size (tests make it tiny)
    bool onePass = true;          // on one thread, first try the one pass (readonce.cpp)
    bool* readInOnePass = nullptr; // when given: set to whether the one pass gave the result
};

// readObj (above) with settings of its own.
VyrModel* readObj(const char* path, const Files& files, const ReadSettings& settings, Error* error);

} // namespace vyr

#endif

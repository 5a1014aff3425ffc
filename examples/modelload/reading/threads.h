// The reader's threads (readthreads.cpp): how many, a loop that hands chunks of work to them, and the
// OBJ reader on them.
#ifndef VYR_THREADS_H
#define VYR_THREADS_H

#include "base.h"
#include "files.h"
#include "readobj.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vyr {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
// WebAssembly without threads has no second thread to start: every read is on the calling one.
constexpr unsigned kMaxReaderThreads = 1;
#else
constexpr unsigned kMaxReaderThreads = 256;
#endif

// requested when it is not 0; else VYR_THREADS when it is the decimal digits of a positive number, at
// most kMaxReaderThreads; else the cores this process may run on (its CPU affinity), from 1 to
// kMaxReaderThreads.
unsigned readerThreads(unsigned requested);

// Runs work(worker, chunk) once for every chunk below chunks, on up to threads threads numbered
// from 0, the calling thread being 0. Threads that cannot be started leave their share to the
// others. A std::bad_alloc in any of them stops the handing out of chunks and is thrown again
// here, once all have stopped.
void runChunks(size_t chunks, unsigned threads, const std::function<void(unsigned worker, size_t chunk)>& work);

// The threads a read of size bytes uses, and the size of their chunks; 1 for a read on one thread.
unsigned threadsFor(const ReadSettings& settings, uint64_t size, uint64_t* chunkSize);

// Reads the OBJ file at path into model on threads: both passes, chunk by chunk, joined in file
// order; the model, messages and status are those of one thread. scanner is open at the start of
// the file; messages and progress come from the calling thread only.
bool readOnThreads(const char* path, const Files& files, const ReadSettings& settings, unsigned threads,
                   uint64_t chunkSize, VyrModel* model, Scanner* scanner, Progress* progress, Error* error);

} // namespace vyr

#endif

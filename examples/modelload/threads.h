// The reader's threads (readthreads.cpp): how many, and a loop that hands chunks of work to them.
#ifndef VYR_THREADS_H
#define VYR_THREADS_H

#include <cstddef>
#include <functional>

namespace vyr {

constexpr unsigned kMaxReaderThreads = 256;

// requested when it is not 0; else VYR_THREADS when it is the decimal digits of a positive number, at
// most kMaxReaderThreads; else the cores this process may run on (its CPU affinity), from 1 to
// kMaxReaderThreads.
unsigned readerThreads(unsigned requested);

// Runs work(worker, chunk) once for every chunk below chunks, on up to threads threads numbered
// from 0, the calling thread being 0. Threads that cannot be started leave their share to the
// others. A std::bad_alloc in any of them stops the handing out of chunks and is thrown again
// here, once all have stopped.
void runChunks(size_t chunks, unsigned threads, const std::function<void(unsigned worker, size_t chunk)>& work);

} // namespace vyr

#endif

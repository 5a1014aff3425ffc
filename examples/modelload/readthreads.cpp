// The reader's threads: how many, and a loop that hands chunks of work to them. What a chunk of an
// OBJ file is and how the chunks' results join in file order is the reader's own (readobj.cpp).
#include "threads.h"

#include <atomic>
#include <sched.h>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace vyr {

namespace {

// The cores this process may run on: an affinity mask (taskset, a container's CPU set) leaves fewer
// than the machine has, and threads beyond them only take turns.
unsigned usableCores()
{
#if defined(__linux__)
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
    return std::thread::hardware_concurrency();
}

} // namespace

unsigned readerThreads(unsigned requested)
{
    if (requested > 0)
        return requested;
    // Digits only: strtoul would also take blanks and signs, and read "-1" as the largest number.
    const char* setting = std::getenv("VYR_THREADS");
    if (setting && *setting >= '0' && *setting <= '9') {
        char* end;
        unsigned long threads = std::strtoul(setting, &end, 10);
        if (*end == '\0' && threads > 0)
            return static_cast<unsigned>(std::min<unsigned long>(threads, kMaxReaderThreads));
    }
    return std::max(1u, std::min(usableCores(), kMaxReaderThreads));
}

void runChunks(size_t chunks, unsigned threads, const std::function<void(unsigned worker, size_t chunk)>& work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> outOfMemory{false};
    auto run = [&](unsigned worker) {
        try {
            for (size_t chunk; !outOfMemory && (chunk = next++) < chunks;)
                work(worker, chunk);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads - 1);
        for (unsigned worker = 1; worker < threads; worker++)
            helpers.emplace_back(run, worker);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the chunks are shared among those that started.
    } catch (const std::bad_alloc&) {
    }
    run(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (outOfMemory)
        throw std::bad_alloc();
}

} // namespace vyr

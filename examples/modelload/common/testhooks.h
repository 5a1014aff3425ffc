// What tests turn: in a fault-injection build (VYR_FAULT_INJECTION), the allocation that fails and
// the largest count, which in normal builds are constants that cost nothing; in every build, the
// order in which the reader's threads mark their chunks filled.
#ifndef VYR_TESTHOOKS_H
#define VYR_TESTHOOKS_H

#include <cstddef>
#include <cstdint>

namespace vyr {

// Fault injection (tests only): true when the allocation being made is the one chosen to fail.
// Always false in normal builds. operator new in a fault-injection test program asks it too.
#ifdef VYR_FAULT_INJECTION
bool allocationFails();
namespace faults {
void failAllocation(uint64_t n); // the n-th allocation from now fails (0: none); restarts the count
bool pending();                  // the chosen allocation has not been reached
uint64_t allocations();          // allocations since failAllocation
} // namespace faults
#else
inline bool allocationFails()
{
    return false;
}
#endif

// The most entries of one kind a model holds: its counts are 32-bit. Tests of a fault-injection
// build lower it, since a file past the real limit would take gigabytes.
#ifdef VYR_FAULT_INJECTION
uint64_t countLimit();
namespace faults {
void setCountLimit(uint64_t limit);
}
#else
constexpr uint64_t countLimit()
{
    return UINT32_MAX;
}
#endif

// Thread order (tests only): set by a test that needs one order of the reader's threads, before it
// reads, and null again after; null, it costs a test per chunk. A threaded read calls it on the
// thread that filled chunk, of chunks, before that chunk is marked filled (marked false) and after.
extern void (*chunkMarkHook)(size_t chunk, size_t chunks, bool marked);

} // namespace vyr

#endif

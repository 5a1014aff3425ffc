// What tests of a fault-injection build (VYR_FAULT_INJECTION) turn: the allocation that fails and
// the largest count. In normal builds these are constants that cost nothing.
#ifndef VYR_TESTHOOKS_H
#define VYR_TESTHOOKS_H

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

} // namespace vyr

#endif

// The process's resident memory as Linux's /proc shows it, for the benchmarks' peak figures.
#ifndef VYR_BENCH_RESIDENT_H
#define VYR_BENCH_RESIDENT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in KiB, or -1 when it cannot be read.
inline long statusKiB(const char* field)
{
    FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    size_t length = std::strlen(field);
    while (status && std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0)
            kib = std::strtol(line + length, nullptr, 10);
    if (status)
        std::fclose(status);
    return kib;
}

// Restarts the peak resident size from the current one; false when /proc refuses.
inline bool resetPeak()
{
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs)
        return false;
    bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

#endif

// Timing one step and its peak resident size inside the process that runs it.
#include "compare.h"
#include "resident.h"
#include "vyr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <sys/stat.h>

namespace {

double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Without this the peak would be the preparation's when that needed more than the step.
void restartPeak()
{
    if (!resetPeak()) {
        std::fprintf(stderr, "cannot restart the peak resident size through /proc/self/clear_refs\n");
        std::exit(1);
    }
}

} // namespace

Stopwatch startStep()
{
    malloc_trim(0);
    restartPeak();
    return Stopwatch{now()};
}

StepResult finishStep(Stopwatch watch, double bytes)
{
    double seconds = now() - watch.start;
    return StepResult{seconds, statusKiB("VmHWM:"), bytes, 0};
}

double fileBytes(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0;
}

VyrModel* loadVyr(const std::string& input)
{
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJ(input.c_str(), 0, &error);
    if (!model) {
        std::fputs(error ? error : "vyrLoadOBJ() failed\n", stderr);
        std::exit(1);
    }
    return model;
}

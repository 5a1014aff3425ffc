// vyr_load_time DIRECTORY: writes the generated models of vyr_compare into DIRECTORY.
// vyr_load_time RUNS FILE...: for each file, the median wall time of RUNS reads with vyrLoadOBJ in
// this process, one "seconds path" line each, so that scripts/bench-python sets the binding's
// figures beside the library's own on the same files.
#include "compare.h"
#include "vyr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void ignoreMessage(const char*, void*) {}

double secondsToLoad(const char* path)
{
    auto start = std::chrono::steady_clock::now();
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJ(path, VYR_LOAD_MTL_OPTIONAL, &error);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!model) {
        std::fprintf(stderr, "%s", error ? error : "out of memory\n");
        std::exit(1);
    }
    vyrFreeModel(model);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2) {
        writeModels(argv[1]);
        return 0;
    }
    int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs < 1) {
        std::fprintf(stderr, "usage: %s DIRECTORY | %s RUNS FILE...\n", argv[0], argv[0]);
        return 2;
    }
    vyrSetMessageHandler(ignoreMessage, nullptr);
    for (int f = 2; f < argc; f++) {
        std::vector<double> times;
        for (int r = 0; r < runs; r++)
            times.push_back(secondsToLoad(argv[f]));
        std::sort(times.begin(), times.end());
        std::printf("%.6f %s\n", times[times.size() / 2], argv[f]);
    }
    return 0;
}

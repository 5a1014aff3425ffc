// vyr_fast_obj_time RUNS FILE...: for each file, the median wall time of RUNS reads with fast_obj's
// fast_obj_read in this process, one "seconds path" line each, as vyr_load_time prints the
// library's; with one run of one file, a whole process of each is timed from outside in turn.
#include <fast_obj.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double secondsToRead(const char* path)
{
    auto start = std::chrono::steady_clock::now();
    fastObjMesh* mesh = fast_obj_read(path);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!mesh) {
        std::fprintf(stderr, "fast_obj: cannot read %s\n", path);
        std::exit(1);
    }
    fast_obj_destroy(mesh);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = argc > 2 ? std::atoi(argv[1]) : 0;
    if (runs < 1) {
        std::fprintf(stderr, "usage: %s RUNS FILE...\n", argv[0]);
        return 2;
    }
    for (int f = 2; f < argc; f++) {
        std::vector<double> times;
        for (int r = 0; r < runs; r++)
            times.push_back(secondsToRead(argv[f]));
        std::sort(times.begin(), times.end());
        std::printf("%.6f %s\n", times[times.size() / 2], argv[f]);
    }
    return 0;
}

// vyr_write_models DIRECTORY: writes the generated models of the comparison (compare_models.cpp)
// into DIRECTORY, for benchmarks run outside it (web/bench/).
#include "compare.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    writeModels(argv[1]);
    return 0;
}

// vyr_write_models DIRECTORY: writes the generated models of the comparison (big.obj, quads.obj,
// small.obj) into DIRECTORY, for benchmarks run outside this program (web/bench/).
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

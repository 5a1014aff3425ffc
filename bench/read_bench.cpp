// Reads a generated OBJ file of about 75 MB and reports the throughput and the peak resident
// memory that the reader needs beyond the model's own arrays.
#include "resident.h"
#include "vyr.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A side x side grid of vertices with a texture coordinate and a normal each, and one quad per
// cell in v/t/n form, split into groups of rows with a material each.
std::string writeGrid(const std::string& directory, int side)
{
    std::string path = directory + "/grid.obj";
    FILE* file = std::fopen(path.c_str(), "w");
    std::fprintf(file, "# generated grid\nmtllib grid.mtl\n");
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            std::fprintf(file, "v %f %f %f\n", x * 0.013 - 4.5, y * 0.017 - 6.25, (x ^ y) * 0.00031);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            std::fprintf(file, "vt %f %f\n", x / double(side), y / double(side));
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            std::fprintf(file, "vn %f %f %f\n", 0.0, 0.6, 0.8);
    for (int y = 0; y + 1 < side; y++) {
        if (y % 64 == 0)
            std::fprintf(file, "g rows%d\nusemtl %s\n", y / 64, y % 128 ? "red" : "blue");
        for (int x = 0; x + 1 < side; x++) {
            int a = y * side + x + 1, b = a + 1, c = a + side + 1, d = a + side;
            std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c, d, d, d);
        }
    }
    std::fclose(file);
    file = std::fopen((directory + "/grid.mtl").c_str(), "w");
    std::fprintf(file, "newmtl red\nKd 1 0 0\nNs 200\nnewmtl blue\nKd 0 0 1\n");
    std::fclose(file);
    return path;
}

double modelBytes(const VyrModel* m)
{
    double bytes = (m->vertexcount + 1.0) * 12 + (m->normals ? (m->normalcount + 1.0) * 12 : 0) +
                   (m->uvs ? (m->uvcount + 1.0) * 8 : 0) + m->trianglecount * double(sizeof(VyrTriangle)) +
                   m->materialcount * double(sizeof(VyrMaterial));
    for (const VyrGroup* g = m->groups; g; g = g->next)
        bytes += sizeof(VyrGroup) + g->trianglecount * 4.0;
    return bytes;
}

struct Grid {
    std::string directory;
    std::string path;
    double size;
    Grid()
    {
        char pattern[] = "/tmp/vyrbench-XXXXXX";
        directory = mkdtemp(pattern);
        path = writeGrid(directory, 720);
        struct stat info;
        stat(path.c_str(), &info);
        size = double(info.st_size);
    }
    ~Grid()
    {
        std::remove(path.c_str());
        std::remove((directory + "/grid.mtl").c_str());
        rmdir(directory.c_str());
    }
};

const Grid& theGrid()
{
    static Grid grid;
    return grid;
}

void readObj(benchmark::State& state)
{
    // A fixed threshold keeps every large array in a mapping of its own, returned on release; the
    // adaptive one would keep the last model's arrays resident in the heap and blur the figure.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    const Grid& grid = theGrid();
    double overheadMiB = 0;
    bool peakKnown = true;
    for (auto _ : state) {
        peakKnown = resetPeak() && peakKnown;
        long before = statusKiB("VmRSS:");
        VyrModel* model = vyrReadOBJ(grid.path.c_str());
        long peak = statusKiB("VmHWM:");
        overheadMiB = ((peak - before) * 1024.0 - modelBytes(model)) / (1024 * 1024);
        benchmark::DoNotOptimize(model->triangles);
        vyrFreeModel(model);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * grid.size));
    state.counters["file_MB"] = grid.size / 1e6;
    state.counters["MB_per_s"] = benchmark::Counter(grid.size / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
    if (peakKnown)
        state.counters["peak_over_model_MiB"] = overheadMiB;
}

BENCHMARK(readObj)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The grid through callbacks over stdio, as an application's own files are read: without its size,
// on the calling thread, and with it, read whole and then on threads as the disk read is.
void* openStdio(const char* path, void*)
{
    return std::fopen(path, "rb");
}

size_t readStdio(void* handle, char* buffer, size_t size, void*)
{
    return std::fread(buffer, 1, size, static_cast<FILE*>(handle));
}

void closeStdio(void* handle, void*)
{
    std::fclose(static_cast<FILE*>(handle));
}

uint64_t sizeOfStdio(void* handle, void*)
{
    struct stat info;
    return fstat(fileno(static_cast<FILE*>(handle)), &info) == 0 ? uint64_t(info.st_size) : VYR_SIZE_UNKNOWN;
}

void readThroughCallbacks(benchmark::State& state)
{
    const Grid& grid = theGrid();
    const VyrFileSource source = {sizeof(VyrFileSource), openStdio, readStdio, closeStdio, nullptr,
                                  state.range(0) ? sizeOfStdio : nullptr};
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.source = &source;
    for (auto _ : state) {
        char* error;
        VyrModel* model = vyrLoadOBJWith(grid.path.c_str(), &options, &error);
        if (!model) {
            state.SkipWithError(error ? error : "no memory for the error");
            std::free(error);
            break;
        }
        benchmark::DoNotOptimize(model->triangles);
        vyrFreeModel(model);
    }
    state.counters["MB_per_s"] = benchmark::Counter(grid.size / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(readThroughCallbacks)->ArgName("sized")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// Reads generated OBJ files with the exact rules alone, with the fast path on one thread, on a
// series of thread counts, with tinyobjloader, and with fast_obj where the build has it, and prints
// the times side by side with the peak resident memory that each read needs beyond the model's own
// arrays. Usage: vyr_peer_bench [directory] [repeats]; the files are written into the directory and
// left there, or into a new one under /tmp that is removed afterwards.
#include "base.h"
#include "files.h"
#include "readobj.h"
#include "scan.h"
#include "resident.h"

#include <tiny_obj_loader.h>
#ifdef VYR_BENCH_FAST_OBJ
#include <fast_obj.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// side * side vertices with a texture coordinate and a normal each, "%f" numbers, and two
// triangles of v/t/n corners per cell, in four groups.
void writeTriangles(const std::string& path, int side)
{
    FILE* file = std::fopen(path.c_str(), "w");
    for (int i = 0; i < side * side; i++)
        std::fprintf(file, "v %f %f %f\n", (i % side) * 0.013 - 4.5, (i / side) * 0.017 - 6.25, (i % 7) * 0.031);
    for (int i = 0; i < side * side; i++)
        std::fprintf(file, "vt %f %f\n", (i % side) / double(side), (i / side) / double(side));
    for (int i = 0; i < side * side; i++)
        std::fprintf(file, "vn %f %f %f\n", 0.0, 0.6, 0.8);
    int rows = side - 1;
    for (int y = 0; y < rows; y++) {
        if (y % ((rows + 3) / 4) == 0)
            std::fprintf(file, "g part%d\n", y / ((rows + 3) / 4));
        for (int x = 0; x + 1 < side; x++) {
            int a = y * side + x + 1, b = a + 1, c = a + side + 1, d = a + side;
            std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, c, c, c);
            std::fprintf(file, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, c, c, c, d, d, d);
        }
    }
    std::fclose(file);
}

// side * side vertices and one quad of plain corners per cell.
void writeQuads(const std::string& path, int side)
{
    FILE* file = std::fopen(path.c_str(), "w");
    for (int i = 0; i < side * side; i++)
        std::fprintf(file, "v %f %f %f\n", (i % side) * 0.013 - 4.5, (i / side) * 0.017 - 6.25, (i % 7) * 0.031);
    for (int y = 0; y + 1 < side; y++)
        for (int x = 0; x + 1 < side; x++) {
            int a = y * side + x + 1;
            std::fprintf(file, "f %d %d %d %d\n", a, a + 1, a + side + 1, a + side);
        }
    std::fclose(file);
}

double modelBytes(const VyrModel* m)
{
    double bytes = (m->vertexcount + 1.0) * 12 + (m->normals ? (m->normalcount + 1.0) * 12 : 0) +
                   (m->uvs ? (m->uvcount + 1.0) * 8 : 0) + m->trianglecount * double(sizeof(VyrTriangle));
    for (const VyrGroup* g = m->groups; g; g = g->next)
        bytes += sizeof(VyrGroup) + g->trianglecount * 4.0;
    return bytes;
}

struct Figure {
    double seconds;
    bool measured;      // the peak is known: for the library's reads, which give their model's size
    double overheadMiB; // peak resident memory beyond the model's arrays (within a page or so)
};

// The best of repeats runs.
Figure bestOf(int repeats, const std::function<double()>& read)
{
    Figure best = {1e9, false, 0};
    for (int i = 0; i < repeats; i++) {
        // Memory freed by the reader before stays with the process otherwise, and hides the peak.
        malloc_trim(0);
        resetPeak();
        long before = statusKiB("VmRSS:");
        auto start = std::chrono::steady_clock::now();
        double modelSize = read();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long peak = statusKiB("VmHWM:");
        if (seconds < best.seconds)
            best = {seconds, modelSize >= 0, ((peak - before) * 1024.0 - modelSize) / (1024 * 1024)};
    }
    return best;
}

double readVyr(const std::string& path, bool exact, unsigned threads)
{
    vyr::Error error{};
    VyrModel* model = vyr::readObj(path.c_str(), vyr::Files{}, vyr::ReadSettings{vyr::kBlockSize, exact, threads, 0},
                                   &error);
    if (!model) {
        std::fprintf(stderr, "%s", error.message.c_str());
        std::exit(1);
    }
    double bytes = modelBytes(model);
    vyrFreeModel(model);
    return bytes;
}

double readPeer(const std::string& path)
{
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, path.c_str(), nullptr, true)) {
        std::fprintf(stderr, "tinyobjloader: %s\n", error.c_str());
        std::exit(1);
    }
    return -1;
}

#ifdef VYR_BENCH_FAST_OBJ
double readFastObj(const std::string& path)
{
    fastObjMesh* mesh = fast_obj_read(path.c_str());
    if (!mesh) {
        std::fprintf(stderr, "fast_obj: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    fast_obj_destroy(mesh);
    return -1;
}
#endif

void benchFile(const std::string& name, const std::string& path, int repeats)
{
    struct stat info;
    stat(path.c_str(), &info);
    std::printf("\n%s: %.1f MB\n", name.c_str(), info.st_size / 1e6);
    std::printf("  %-22s %9s %9s %12s\n", "reader", "seconds", "MB/s", "peak-model");
    Figure peer = bestOf(repeats, [&] { return readPeer(path); });
    auto row = [&](const std::string& label, const Figure& figure) {
        std::printf("  %-22s %9.3f %9.0f", label.c_str(), figure.seconds, info.st_size / 1e6 / figure.seconds);
        if (figure.measured)
            std::printf(" %8.1f MiB", figure.overheadMiB);
        else
            std::printf(" %12s", "");
        std::printf(" %6.1fx tinyobjloader\n", peer.seconds / figure.seconds);
    };
    row("tinyobjloader", peer);
#ifdef VYR_BENCH_FAST_OBJ
    row("fast_obj", bestOf(repeats, [&] { return readFastObj(path); }));
#endif
    row("vyr exact", bestOf(repeats, [&] { return readVyr(path, true, 1); }));
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> series = {1, 2, 4, 8};
    if (cores > 8)
        series.push_back(cores);
    for (unsigned threads : series)
        if (threads <= cores)
            row("vyr " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : ""),
                bestOf(repeats, [&] { return readVyr(path, false, threads); }));
}

} // namespace

int main(int argc, char** argv)
{
    // Large arrays in mappings of their own, returned on release, so that each peak is the read's own.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    char pattern[] = "/tmp/vyrpeer-XXXXXX";
    std::string directory = argc > 1 ? argv[1] : mkdtemp(pattern);
    int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string big = directory + "/triangles-1M.obj", quads = directory + "/quads-1M.obj",
                      small = directory + "/triangles-50k.obj";
    writeTriangles(big, 1000);
    writeQuads(quads, 1000);
    writeTriangles(small, 218);
    benchFile("1M v/vt/vn, 2M triangles v/t/n", big, repeats);
    benchFile("1M v, 1M quads", quads, repeats);
    benchFile("47k v/vt/vn, 94k triangles v/t/n", small, repeats);
    if (argc <= 1) {
        for (const std::string& path : {big, quads, small})
            std::remove(path.c_str());
        rmdir(directory.c_str());
    }
    return 0;
}

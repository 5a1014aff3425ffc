// The geometry operations out of memory: in a child whose address space is capped just above what
// it uses, a model too large for the operation's arrays. The operation must end the process with
// status 1 and its one line, leave the model as it was (every array still its own), and end its
// progress with 1.
#include "support.h"
#include "vyr.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// Under AddressSanitizer a failed allocation must come back as null, as it does from the system
// allocator, instead of ending the program with a report of its own.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// Large enough that the operation's new array, at 8 or 12 bytes an entry, exceeds kHeadroom, and
// allocated zero-filled and never touched, so that it costs no memory, only address space.
constexpr uint32_t kLarge = 8u << 20;
constexpr size_t kHeadroom = 32u << 20;

struct Snapshot {
    const VyrModel* model;
    VyrModel fields; // the record as it was before the call, pointers included
    rlimit limit;    // what the child had before the cap
};
Snapshot snapshot;

// Runs at the process's end, after the operation has given up: lifts the cap, so that the exit (and
// a leak check) has memory, and says whether the model is the one it was.
void reportModel()
{
    setrlimit(RLIMIT_AS, &snapshot.limit);
    std::printf("model %s\n", std::memcmp(snapshot.model, &snapshot.fields, sizeof(VyrModel)) == 0 ? "unchanged" : "changed");
}

void capAddressSpace()
{
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
    std::fclose(statm);
    getrlimit(RLIMIT_AS, &snapshot.limit);
    rlimit capped = snapshot.limit;
    capped.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + kHeadroom;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
}

void printProgress(const char* step, double done, void*)
{
    std::printf("%s %g\n", step, done);
}

float* untouchedVectors(uint32_t count)
{
    return static_cast<float*>(std::calloc(count + size_t(1), 3 * sizeof(float)));
}

VyrModel* modelWithVertices(uint32_t count)
{
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    model->vertexcount = count;
    model->vertices = untouchedVectors(count);
    return model;
}

TEST(GeometryMemory, OperationsOutOfMemoryEndWithTheirLineAndLeaveTheModel)
{
    const struct {
        const char* function;
        const char* progress; // the lines a progress handler prints, or "" for a step without one
        VyrModel* (*build)();
        void (*call)(VyrModel*);
    } cases[] = {
        {"vyrComputeFacetNormals", "",
         [] {
             VyrModel* model = modelWithVertices(1);
             model->trianglecount = kLarge;
             model->triangles = static_cast<VyrTriangle*>(std::calloc(kLarge, sizeof(VyrTriangle)));
             return model;
         },
         [](VyrModel* model) { vyrComputeFacetNormals(model); }},
        {"vyrVertexNormals", "vyrVertexNormals 0\nvyrVertexNormals 1\n",
         [] {
             VyrModel* model = modelWithVertices(kLarge);
             model->facetnormcount = 0;
             model->facetnorms = untouchedVectors(0);
             model->normalcount = 1;
             model->normals = untouchedVectors(1);
             return model;
         },
         [](VyrModel* model) { vyrVertexNormals(model, 90); }},
        {"vyrPlanarTexCoords", "",
         [] {
             VyrModel* model = modelWithVertices(kLarge);
             model->uvcount = 1;
             model->uvs = untouchedVectors(1);
             return model;
         },
         [](VyrModel* model) { vyrPlanarTexCoords(model); }},
        {"vyrSphereTexCoords", "",
         [] {
             VyrModel* model = modelWithVertices(1);
             model->normalcount = kLarge;
             model->normals = untouchedVectors(kLarge);
             return model;
         },
         [](VyrModel* model) { vyrSphereTexCoords(model); }},
        {"vyrWeldVertices", "vyrWeldVertices 0\nvyrWeldVertices 1\n", [] { return modelWithVertices(kLarge); },
         [](VyrModel* model) { vyrWeldVertices(model, 0.001f); }},
        {"vyrMergeVectors", "vyrMergeVectors 0\nvyrMergeVectors 1\n", [] { return modelWithVertices(kLarge); },
         [](VyrModel* model) {
             uint32_t count = model->vertexcount;
             vyrMergeVectors(model->vertices, &count, 0.001f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        vyrtest::ChildResult child = vyrtest::runInChild([&] {
            VyrModel* model = c.build();
            snapshot.model = model;
            snapshot.fields = *model;
            vyrSetProgressHandler(printProgress, nullptr);
            std::atexit(reportModel);
            capAddressSpace();
            c.call(model);
            std::printf("the call returned\n");
        });
        EXPECT_TRUE(child.exited) << "signal " << child.signal;
        EXPECT_EQ(child.status, 1);
        EXPECT_EQ(child.err, std::string(c.function) + "() failed: out of memory.\n");
        EXPECT_EQ(child.out, std::string(c.progress) + "model unchanged\n");
    }
}

} // namespace

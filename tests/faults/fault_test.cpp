// Runs against the library built with fault injection: any one allocation can be made to fail, the
// library's own and those of its containers (operator new, replaced below) alike. A sweep over every
// allocation of a read, of each operation and of a write shows each ends as documented: a result
// that reports it, or the one out-of-memory line and status 1; never a signal, a leak or a
// temporary file.
#include "testhooks.h"
#include "base.h"
#include "../fuzz/fuzz.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <new>
#include <set>
#include <string>

// Plain malloc and free underneath, so the sanitizers still see every block.
void* operator new(size_t size)
{
    void* block = vyr::allocationFails() ? nullptr : std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return vyr::allocationFails() ? nullptr : std::malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept
{
    return operator new(size, nothrow);
}

// Inlined into a delete expression, the free below looks to the compiler like a mismatch with the
// operator new above, which it does not see is malloc: the pairing is right, so that warning is off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}
#pragma GCC diagnostic pop

namespace {

using vyrtest::ChildResult;
using vyrtest::runInChild;
using vyrtest::TempDir;
namespace faults = vyr::faults;

const std::string fixture = vyrtest::dataPath("fixtures/cornell_box.obj");

// Runs call with the n-th allocation failing, then check on what it did, with nothing failing;
// true when the n-th allocation was reached.
bool withFailure(uint64_t n, const std::function<void()>& call, const std::function<void()>& check)
{
    faults::failAllocation(n);
    call();
    bool reached = !faults::pending();
    faults::failAllocation(0);
    check();
    return reached;
}

// Sweeps n from 1 until the n-th allocation is no longer reached.
void sweep(const std::function<void()>& call, const std::function<void()>& check)
{
    for (uint64_t n = 1;; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        if (!withFailure(n, call, check) || ::testing::Test::HasFailure())
            return;
        ASSERT_LT(n, 100000u) << "the sweep does not end";
    }
}

std::set<std::string> filesIn(const std::string& directory)
{
    std::set<std::string> names;
    DIR* dir = opendir(directory.c_str());
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(dir);
    return names;
}

TEST(AllocationFailure, EveryReadEndsWithTheLineOrTheModel)
{
    char* error = nullptr;
    VyrModel* whole = vyrLoadOBJ(fixture.c_str(), 0, &error);
    ASSERT_TRUE(whole);
    const std::string expected = vyrfuzz::describeModel(whole);
    vyrFreeModel(whole);
    const std::string outOfMemory = "vyrReadOBJ() failed: out of memory reading \"" + fixture + "\".\n";
    const std::string obj = vyrtest::readFile(fixture);
    const std::string mtl = vyrtest::readFile(vyrtest::dataPath("fixtures/cornell_box.mtl"));
    const std::function<VyrModel*(char**)> loads[] = {
        [&](char** e) { return vyrLoadOBJ(fixture.c_str(), 0, e); },
        [&](char** e) {
            return vyrLoadOBJFromMemory(fixture.c_str(), obj.data(), obj.size(), mtl.data(), mtl.size(), 0, e);
        },
    };
    for (const auto& load : loads) {
        VyrModel* model = nullptr;
        sweep([&] { model = load(&error); }, [&] {
            if (model) {
                EXPECT_EQ(error, nullptr);
                EXPECT_EQ(vyrfuzz::describeModel(model), expected);
                vyrFreeModel(model);
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(std::string(error), outOfMemory);
                std::free(error);
            }
        });
    }
    EXPECT_FALSE(vyrtest::leaksFound());
}

// Whatever allocation fails, a read through the options says it ended for want of memory.
TEST(AllocationFailure, AReadThatRunsOutOfMemorySaysSo)
{
    VyrLoadFailure kind = VYR_LOAD_CONTENT_REFUSED;
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.failure = &kind;
    char* error = nullptr;
    VyrModel* model = nullptr;
    sweep([&] { model = vyrLoadOBJWith(fixture.c_str(), &options, &error); }, [&] {
        EXPECT_EQ(kind, model ? VYR_LOAD_SUCCEEDED : VYR_LOAD_OUT_OF_MEMORY);
        if (model)
            vyrFreeModel(model);
        std::free(error);
    });
}

TEST(AllocationFailure, AnErrorWithoutMemoryForItsLineStillGivesTheLine)
{
    const std::string missing = "/nonexistent/" + std::string(100, 'm') + ".obj";
    const std::string line = "vyrReadOBJ() failed: can't open data file \"" + missing + "\".\n";
    char* error = nullptr;
    // The first allocation is the line itself: it is cut to a buffer of the error's own.
    faults::failAllocation(1);
    VyrModel* model = vyrLoadOBJ(missing.c_str(), 0, &error);
    faults::failAllocation(0);
    ASSERT_EQ(model, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error), line);
    std::free(error);
    ChildResult child = runInChild([&] {
        faults::failAllocation(1);
        vyrReadOBJ(missing.c_str());
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, line);
}

TEST(AllocationFailure, TheExitingReaderPrintsTheLine)
{
    ChildResult child = runInChild([&] {
        faults::failAllocation(20);
        vyrFreeModel(vyrReadOBJ(fixture.c_str()));
    });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, "vyrReadOBJ() failed: out of memory reading \"" + fixture + "\".\n");
}

// Where a child keeps its model while an operation may end the process, so that the model is not
// counted as leaked then.
VyrModel* volatile keptModel = nullptr;

// A model with every array, ready for each operation.
VyrModel* preparedModel()
{
    VyrModel* model = vyrReadOBJ(fixture.c_str());
    vyrComputeFacetNormals(model);
    vyrVertexNormals(model, 90);
    return model;
}

TEST(AllocationFailure, EveryOperationEndsWithItsLineOrCompletes)
{
    const struct {
        const char* name;
        std::function<void(VyrModel*)> run;
    } operations[] = {
        {"vyrFitUnitCube", [](VyrModel* m) { vyrFitUnitCube(m); }},
        {"vyrComputeFacetNormals", [](VyrModel* m) { vyrComputeFacetNormals(m); }},
        {"vyrVertexNormals", [](VyrModel* m) { vyrVertexNormals(m, 90); }},
        {"vyrPlanarTexCoords", [](VyrModel* m) { vyrPlanarTexCoords(m); }},
        {"vyrSphereTexCoords", [](VyrModel* m) { vyrSphereTexCoords(m); }},
        {"vyrWeldVertices", [](VyrModel* m) { vyrWeldVertices(m, 0.01f); }},
        {"vyrObtainGroup", [](VyrModel* m) { vyrObtainGroup(m, "new group"); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        for (uint64_t n = 1;; n++) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            ChildResult child = runInChild([&] {
                // Notices of unused vertices are not what this is about.
                vyrSetMessageHandler([](const char*, void*) {}, nullptr);
                VyrModel* model = keptModel = preparedModel();
                vyrtest::ignoreLeaksFromHere();
                faults::failAllocation(n);
                operation.run(model);
                bool reached = !faults::pending();
                faults::failAllocation(0);
                // Completed although its allocation failed: only a shrink may do that, keeping
                // the larger array.
                if (reached && model->normalcount > 0 && !model->normals)
                    std::_Exit(4);
                vyrFreeModel(model);
                std::_Exit(reached ? 5 : 0);
            });
            ASSERT_TRUE(child.exited) << "signal " << child.signal << "\n" << child.err;
            if (child.status == 0)
                break;
            if (child.status == 5)
                continue;
            EXPECT_EQ(child.status, 1);
            EXPECT_EQ(child.err, std::string(operation.name) + "() failed: out of memory.\n");
            ASSERT_FALSE(HasFailure());
            ASSERT_LT(n, 10000u);
        }
    }
}

// The arrays' contents, to tell a whole result from a part of one.
std::string gpuContents(const VyrGpuArrays* arrays)
{
    const auto bytes = [](const void* array, size_t size) {
        return array ? std::string(static_cast<const char*>(array), size) : std::string();
    };
    return std::to_string(arrays->vertexcount) + bytes(arrays->positions, 12 * size_t(arrays->vertexcount)) +
           bytes(arrays->normals, 12 * size_t(arrays->vertexcount)) + bytes(arrays->indices, 4 * size_t(arrays->indexcount)) +
           bytes(arrays->draws, sizeof(VyrGpuDraw) * arrays->drawcount);
}

// Whatever allocation fails, the GPU arrays come whole or as NULL, and nothing leaks.
TEST(AllocationFailure, GpuArraysComeWholeOrNotAtAll)
{
    VyrModel* model = preparedModel();
    for (uint32_t flags : {0u, uint32_t(VYR_GPU_BY_OBJECT)}) {
        SCOPED_TRACE(flags);
        VyrGpuArrays* arrays = vyrGpuArrays(model, flags);
        ASSERT_TRUE(arrays);
        const std::string expected = gpuContents(arrays);
        vyrFreeGpuArrays(arrays);
        sweep([&] { arrays = vyrGpuArrays(model, flags); }, [&] {
            if (arrays) {
                EXPECT_EQ(gpuContents(arrays), expected);
                vyrFreeGpuArrays(arrays);
            }
        });
    }
    vyrFreeModel(model);
    EXPECT_FALSE(vyrtest::leaksFound());
}

TEST(AllocationFailure, EveryWriteFailsCleanlyOrWrites)
{
    TempDir dir;
    char* error = nullptr;
    VyrModel* model = preparedModel();
    const std::string target = dir.path() + "/out.obj";
    const VyrMode mode = VYR_SMOOTH_NORMALS | VYR_MATERIALS;
    // Earlier files of the same names, which a failed write must leave as they are.
    ASSERT_TRUE(vyrSaveOBJ(model, target.c_str(), VYR_FLAT_NORMALS, &error));
    dir.write("cornell_box.mtl", "earlier\n");
    const std::string earlierObj = vyrtest::readFile(target);
    const std::set<std::string> files = filesIn(dir.path());
    std::string written;
    bool saved = false;
    sweep([&] { saved = vyrSaveOBJ(model, target.c_str(), mode, &error); }, [&] {
        if (saved) {
            EXPECT_EQ(error, nullptr);
            written = vyrtest::readFile(target);
            return;
        }
        ASSERT_TRUE(error);
        const std::string line = error;
        std::free(error);
        EXPECT_TRUE(line.rfind("vyrWriteOBJ() failed: ", 0) == 0 || line.rfind("vyrWriteMTL() failed: ", 0) == 0)
            << line;
        EXPECT_EQ(vyrtest::readFile(target), earlierObj);
        EXPECT_EQ(vyrtest::readFile(dir.path() + "/cornell_box.mtl"), "earlier\n");
        EXPECT_EQ(filesIn(dir.path()), files);
    });
    EXPECT_NE(written, earlierObj);
    vyrFreeModel(model);
    EXPECT_FALSE(vyrtest::leaksFound());
}

TEST(ReadLimits, CountsPastTheLimitEndTheReadNamingTheKind)
{
    const struct {
        const char* obj;
        const char* message;
    } cases[] = {
        {"v 0 0 0\nv 0 0 0\nv 0 0 0\nv 0 0 0\n", "more than 3 vertices"},
        {"vt 0 0\nvt 0 0\nvt 0 0\nvt 0 0\n", "more than 3 texture coordinates"},
        {"vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\n", "more than 3 normals"},
        // One polygon of six corners is four triangles.
        {"v 0 0 0\nf 1 1 1 1 1 1\n", "more than 3 triangles"},
        {"v 0 0 0\nv 0 0 0\nv 0 0 0\nvt 0 0\nf 1 1 1\nf 1 1 1\nf 1 1 1\n", nullptr},
    };
    faults::setCountLimit(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.obj);
        char* error = nullptr;
        VyrModel* model = vyrLoadOBJFromMemory("big.obj", c.obj, std::strlen(c.obj), nullptr, 0, 0, &error);
        if (!c.message) {
            EXPECT_TRUE(model);
            if (model)
                vyrFreeModel(model);
            continue;
        }
        ASSERT_FALSE(model);
        EXPECT_EQ(std::string(error), std::string("vyrReadOBJ() failed: \"big.obj\": ") + c.message + ".\n");
        std::free(error);
    }
    faults::setCountLimit(UINT32_MAX);
}

// The allocations of a read of lines, counted.
uint64_t allocationsReading(const std::string& obj, const std::string& mtl)
{
    faults::failAllocation(0);
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJFromMemory("m.obj", obj.data(), obj.size(), mtl.data(), mtl.size(), 0, &error);
    uint64_t count = faults::allocations();
    EXPECT_TRUE(model) << (error ? error : "");
    if (model)
        vyrFreeModel(model);
    return count;
}

TEST(ReadLimits, ALibraryNamedAgainAndAgainIsReadOncePerName)
{
    const std::string mtl = "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n";
    const std::string tail = "v 0 0 0\nusemtl blue\nf 1 1 1\n";
    std::string once = "mtllib a.mtl\nmtllib b.mtl\n" + tail, often = "mtllib a.mtl\nmtllib b.mtl\n";
    for (int i = 0; i < 1000; i++)
        often += i % 2 ? "mtllib a.mtl\n" : "mtllib b.mtl\n";
    often += tail;
    // Every line keeps its name in the model (one string each), and the reader's list of lines
    // grows by doubling (a few blocks in all); a library read again would cost its table, its names
    // and its scanner besides, for every line.
    EXPECT_LE(allocationsReading(often, mtl), allocationsReading(once, mtl) + 1000 + 16);
}

} // namespace

// The writer when things go wrong: every allocation failing in turn, the process killed in the
// middle of writing, a file system without unnamed files, a caller without privileges.
#include "base.h"
#include "writeobj.h"
#include "handmodel.h"
#include "support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <new>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr {
extern bool writeWithoutUnnamedFiles; // outfile.cpp
} // namespace vyr

// ---- Failing operator new on request ----
// The writer's allocations are std::string's and its buffers, all through operator new; this
// program's operator new fails the chosen one. Unarmed it is malloc.
#ifndef VYR_FAULT_INJECTION
namespace {
uint64_t newCountdown = 0; // the operator new call that fails, counted from 1; 0: none
bool failOnward = false;   // then every later one fails too
bool failing = false;

bool newFails()
{
    if (failing)
        return true;
    if (newCountdown == 0 || --newCountdown != 0)
        return false;
    failing = failOnward;
    return true;
}

void* allocateOrNull(std::size_t size)
{
    return newFails() ? nullptr : std::malloc(size ? size : 1);
}

void* allocateOrThrow(std::size_t size)
{
    void* block = allocateOrNull(size);
    if (!block)
        throw std::bad_alloc();
    return block;
}
} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocateOrNull(size);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
#endif

namespace {

using vyrtest::readFile;
using vyrtest::runInChild;
using vyrtest::TempDir;

// The n-th operator new from now fails, and with onward every one after it; returns whether the
// failure was reached while body ran.
template <typename Body>
bool failingNew(uint64_t n, bool onward, Body body)
{
    newCountdown = n;
    failOnward = onward;
    failing = false;
    body();
    bool reached = newCountdown == 0;
    newCountdown = 0;
    failing = false;
    return reached;
}

using vyrtest::vectorArray;

// Four vertices, two triangles in one group, with normals, texture coordinates and two materials.
VyrModel* smallModel()
{
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    model->filepath = vyr::copyString("read-from.obj");
    model->mtllib = vyr::copyString("box.mtl");
    model->vertexcount = 4;
    model->vertices = vectorArray({0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5f, -0.25f, 2}, 3);
    model->normalcount = 2;
    model->normals = vectorArray({0, 0, 1, 0, 0, -1}, 3);
    model->uvcount = 3;
    model->uvs = vectorArray({0, 0, 1, 0, 0.5f, 1}, 2);
    model->trianglecount = 2;
    model->triangles = static_cast<VyrTriangle*>(std::calloc(2, sizeof(VyrTriangle)));
    model->triangles[0] = {{1, 2, 3}, {1, 1, 1}, {1, 2, 3}, 0};
    model->triangles[1] = {{2, 4, 3}, {2, 2, 1}, {2, 3, 1}, 0};
    model->materialcount = 2;
    model->materials = static_cast<VyrMaterial*>(std::calloc(2, sizeof(VyrMaterial)));
    model->materials[0] = vyrtest::firstFieldsMaterial(vyr::copyString("default"), {0.8f, 0.8f, 0.8f, 1},
                                                        {0.2f, 0.2f, 0.2f, 1}, {0, 0, 0, 1}, 65);
    model->materials[1] = vyrtest::firstFieldsMaterial(vyr::copyString("red"), {1, 0, 0, 1}, {0.1f, 0, 0, 1},
                                                        {0.5f, 0.5f, 0.5f, 1}, 64);
    VyrGroup* group = vyrObtainGroup(model, "side");
    group->material = 1;
    group->trianglecount = 2;
    group->triangleidx = static_cast<uint32_t*>(std::malloc(2 * sizeof(uint32_t)));
    group->triangleidx[0] = 1;
    group->triangleidx[1] = 0;
    return model;
}

const VyrMode kEverything = VYR_MATERIALS | VYR_SMOOTH_NORMALS | VYR_TEXCOORDS;

std::set<std::string> filesIn(const std::string& directory)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// The line the error prints, as a caller gets it.
std::string lineOf(const vyr::Error& error)
{
    char* line = vyr::errorForCaller(error);
    std::string text = line ? line : "(no line)";
    std::free(line);
    return text;
}

// A directory with an earlier OBJ and MTL file, and what a complete write puts there.
struct Earlier {
    TempDir dir;
    std::string obj = dir.write("out.obj", "earlier obj\n");
    std::string mtl = dir.write("box.mtl", "earlier mtl\n");
    std::string writtenObj, writtenMtl;

    explicit Earlier(VyrModel* model)
    {
        TempDir scratch;
        std::string path = scratch.path() + "/out.obj";
        vyr::Error error{};
        EXPECT_TRUE(vyr::writeObj(model, path.c_str(), kEverything, &error));
        writtenObj = readFile(path);
        writtenMtl = readFile(scratch.path() + "/box.mtl");
    }
    void expectUntouched() const
    {
        EXPECT_EQ(readFile(obj), "earlier obj\n");
        EXPECT_EQ(readFile(mtl), "earlier mtl\n");
        EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"out.obj", "box.mtl"}));
    }
};

#ifndef VYR_FAULT_INJECTION
VyrModel* largeModel();

// Each allocation of a write fails in turn, alone and with every later one (so that not even the
// message can be allocated): the write fails with the one out-of-memory line and leaves the earlier
// files as they were, until a write that reaches no failure writes both files. The only failures a
// write goes on without are those of the writer thread of a large text (its buffer, its state):
// that text is then written without it.
TEST(WriteObjOutOfMemory, EachAllocationFailingLeavesTheEarlierFilesAndNoOther)
{
    for (bool large : {false, true}) {
        VyrModel* model = large ? largeModel() : smallModel();
        for (bool onward : {false, true}) {
            for (bool throughLink : {false, true}) {
                SCOPED_TRACE(std::string(large ? "large" : "small") + (onward ? ", onward" : ", alone") +
                             (throughLink ? ", through a link" : ""));
                Earlier earlier(model);
                std::string path = earlier.obj;
                if (throughLink) {
                    path = earlier.dir.path() + "/link.obj";
                    ASSERT_EQ(symlink("out.obj", path.c_str()), 0);
                }
                std::set<std::string> files = filesIn(earlier.dir.path());
                uint64_t n = 1;
                unsigned wentOn = 0;
                for (;; n++) {
                    SCOPED_TRACE(n);
                    vyr::Error error{};
                    bool written = true;
                    bool reached = failingNew(n, onward, [&] {
                        written = vyr::writeObj(model, path.c_str(), kEverything, &error);
                    });
                    if (written) {
                        EXPECT_FALSE(error.failed);
                        EXPECT_EQ(readFile(earlier.obj), earlier.writtenObj);
                        EXPECT_EQ(readFile(earlier.mtl), earlier.writtenMtl);
                        EXPECT_EQ(filesIn(earlier.dir.path()), files);
                        if (!reached)
                            break;
                        wentOn++;
                        earlier.dir.write("out.obj", "earlier obj\n");
                        earlier.dir.write("box.mtl", "earlier mtl\n");
                        continue;
                    }
                    EXPECT_TRUE(reached);
                    EXPECT_EQ(lineOf(error), "vyrWriteOBJ() failed: out of memory writing \"" + path + "\".\n");
                    EXPECT_EQ(error.stream, stderr);
                    EXPECT_EQ(readFile(earlier.obj), "earlier obj\n");
                    EXPECT_EQ(readFile(earlier.mtl), "earlier mtl\n");
                    EXPECT_EQ(filesIn(earlier.dir.path()), files);
                }
                EXPECT_GT(n, 4u); // the failures were in the writer
                EXPECT_EQ(wentOn, large ? 2u : 0u); // the thread's buffer, then its state
            }
        }
        vyrFreeModel(model);
    }
}

TEST(WriteObjOutOfMemory, SaveReturnsTheLineAndWriteEndsTheProcessWithIt)
{
    VyrModel* model = smallModel();
    Earlier earlier(model);
    const std::string line = "vyrWriteOBJ() failed: out of memory writing \"" + earlier.obj + "\".\n";
    for (uint64_t n : {1, 2, 3}) {
        char* error = nullptr;
        bool saved = true;
        ASSERT_TRUE(failingNew(n, true, [&] { saved = vyrSaveOBJ(model, earlier.obj.c_str(), kEverything, &error); }));
        EXPECT_FALSE(saved);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error, line);
        std::free(error);
        vyrtest::ChildResult child = runInChild([&] {
            failingNew(n, true, [&] { vyrWriteOBJ(model, earlier.obj.c_str(), kEverything); });
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.status, 1);
        EXPECT_EQ(child.out, "");
        EXPECT_EQ(child.err, line);
        earlier.expectUntouched();
    }
    vyrFreeModel(model);
}

// The material file's path is the OBJ file's directory and the name: the line names it whole, also
// when not even the line could be allocated.
TEST(WriteObjOutOfMemory, TheMaterialWriterNamesTheMaterialFile)
{
    VyrModel* model = smallModel();
    Earlier earlier(model);
    const std::string objpath = earlier.dir.path() + "/any.obj";
    const std::string line = "vyrWriteMTL() failed: out of memory writing \"" + earlier.mtl + "\".\n";
    for (uint64_t n = 1;; n++) {
        SCOPED_TRACE(n);
        vyr::Error error{};
        bool written = true;
        if (!failingNew(n, false, [&] { written = vyr::writeMtl(model, objpath.c_str(), "box.mtl", &error); })) {
            EXPECT_TRUE(written);
            break;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(lineOf(error), line);
        EXPECT_EQ(readFile(earlier.mtl), "earlier mtl\n");
        EXPECT_EQ(filesIn(earlier.dir.path()), (std::set<std::string>{"out.obj", "box.mtl"}));
        vyrtest::ChildResult child = runInChild([&] {
            failingNew(n, true, [&] { vyrWriteMTL(model, objpath.c_str(), "box.mtl"); });
        });
        EXPECT_EQ(child.status, 1);
        EXPECT_EQ(child.err, line);
    }
    EXPECT_EQ(readFile(earlier.mtl), earlier.writtenMtl);
    // Without a directory the name is the whole path.
    vyrtest::ChildResult child = runInChild([&] {
        if (chdir(earlier.dir.path().c_str()) != 0)
            _exit(99);
        failingNew(1, true, [&] { vyrWriteMTL(model, "any.obj", "box.mtl"); });
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, "vyrWriteMTL() failed: out of memory writing \"box.mtl\".\n");
    vyrFreeModel(model);
}
#endif

// The system ends a process that writes past its file size limit with SIGXFSZ: in the material file
// (100 bytes) or in the OBJ file (400; the material file has 364). Nothing of the write is left.
TEST(WriteObjKilled, AProcessKilledWhileWritingLeavesOnlyTheEarlierFiles)
{
    VyrModel* model = smallModel();
    for (rlim_t limit : {rlim_t(100), rlim_t(400)}) {
        SCOPED_TRACE(limit);
        Earlier earlier(model);
        vyrtest::ChildResult result = runInChild([&] {
            std::signal(SIGXFSZ, SIG_DFL);
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            rlimit size{limit, limit};
            setrlimit(RLIMIT_FSIZE, &size);
            vyrWriteOBJ(model, earlier.obj.c_str(), kEverything);
        });
        EXPECT_FALSE(result.exited);
        EXPECT_EQ(result.signal, SIGXFSZ);
        earlier.expectUntouched();
    }
    // The material writer alone, and a file that did not exist before.
    TempDir dir;
    vyrtest::ChildResult result = runInChild([&] {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        rlimit size{100, 100};
        setrlimit(RLIMIT_FSIZE, &size);
        vyrWriteMTL(model, (dir.path() + "/out.obj").c_str(), "new.mtl");
    });
    EXPECT_EQ(result.signal, SIGXFSZ);
    EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{});
    vyrFreeModel(model);
}

// The same for a text large enough to be written by the writer's own thread.
VyrModel* largeModel()
{
    VyrModel* model = smallModel();
    const uint32_t count = 200000;
    std::free(model->vertices);
    model->vertexcount = count;
    model->vertices = static_cast<float*>(std::calloc(3 * (size_t(count) + 1), sizeof(float)));
    for (size_t i = 3; i < 3 * (size_t(count) + 1); i++)
        model->vertices[i] = static_cast<float>(i % 1000) / 7.0f;
    return model;
}

TEST(WriteObjKilled, ALargeWriteKilledOrFailingLeavesOnlyTheEarlierFiles)
{
    VyrModel* model = largeModel();
    Earlier earlier(model);
    ASSERT_GT(earlier.writtenObj.size(), 4000000u);
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGXFSZ ignored" : "SIGXFSZ kills");
        vyrtest::ChildResult result = runInChild([&] {
            std::signal(SIGXFSZ, ignored ? SIG_IGN : SIG_DFL);
            rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            rlimit size{2000000, 2000000};
            setrlimit(RLIMIT_FSIZE, &size);
            vyrWriteOBJ(model, earlier.obj.c_str(), kEverything);
        });
        if (ignored) {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "vyrWriteOBJ() failed: can't write file \"" + earlier.obj + "\": File too large.\n");
        } else {
            EXPECT_FALSE(result.exited);
            EXPECT_EQ(result.signal, SIGXFSZ);
        }
        earlier.expectUntouched();
    }
    vyrFreeModel(model);
}

// Where the file system refuses unnamed files the writer takes a named temporary file, and keeps
// every promise but the one about being killed.
TEST(WriteObjNamedTemporary, WithoutUnnamedFilesTheWriterStillReplacesKeepsAndReports)
{
    VyrModel* model = smallModel();
    {
        Earlier earlier(model);
        ASSERT_EQ(chmod(earlier.obj.c_str(), 0640), 0);
        std::string link = earlier.dir.path() + "/link.obj";
        ASSERT_EQ(symlink("out.obj", link.c_str()), 0);
        vyrtest::ChildResult result = runInChild([&] {
            vyr::writeWithoutUnnamedFiles = true;
            vyrWriteOBJ(model, link.c_str(), kEverything);
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(readFile(earlier.obj), earlier.writtenObj);
        EXPECT_EQ(readFile(earlier.mtl), earlier.writtenMtl);
        struct stat status;
        ASSERT_EQ(lstat(link.c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
        ASSERT_EQ(stat(earlier.obj.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(filesIn(earlier.dir.path()), (std::set<std::string>{"out.obj", "box.mtl", "link.obj"}));
    }
    for (rlim_t limit : {rlim_t(100), rlim_t(400)}) {
        SCOPED_TRACE(limit);
        Earlier earlier(model);
        vyrtest::ChildResult result = runInChild([&] {
            vyr::writeWithoutUnnamedFiles = true;
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit size{limit, limit};
            setrlimit(RLIMIT_FSIZE, &size);
            vyrWriteOBJ(model, earlier.obj.c_str(), kEverything);
        });
        EXPECT_EQ(result.status, 1);
        std::string failed = limit == 100 ? "vyrWriteMTL() failed: can't write file \"" + earlier.mtl + "\""
                                          : "vyrWriteOBJ() failed: can't write file \"" + earlier.obj + "\"";
        EXPECT_EQ(result.err, failed + ": File too large.\n");
        earlier.expectUntouched();
    }
    {
        TempDir dir;
        std::string path = dir.path() + "/new.obj";
        vyrtest::ChildResult result = runInChild([&] {
            vyr::writeWithoutUnnamedFiles = true;
            vyrWriteOBJ(model, path.c_str(), 0);
        });
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(filesIn(dir.path()), std::set<std::string>{"new.obj"});
    }
    vyrFreeModel(model);
}

// Linking an unnamed file in through its descriptor alone needs a privilege; the writer's way
// through /proc does not: a caller without privileges creates and replaces files.
TEST(WriteObjUnprivileged, ACallerWithoutPrivilegesCreatesAndReplacesFiles)
{
    VyrModel* model = smallModel();
    Earlier earlier(model);
    ASSERT_EQ(chmod(earlier.dir.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(earlier.obj.c_str(), 0666), 0);
    ASSERT_EQ(chmod(earlier.mtl.c_str(), 0666), 0);
    std::string fresh = earlier.dir.path() + "/fresh.obj";
    vyrtest::ChildResult result = runInChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        vyrWriteOBJ(model, earlier.obj.c_str(), kEverything);
        vyrWriteOBJ(model, fresh.c_str(), 0);
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(earlier.obj), earlier.writtenObj);
    EXPECT_EQ(readFile(earlier.mtl), earlier.writtenMtl);
    struct stat status;
    ASSERT_EQ(stat(earlier.obj.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0666u);
    EXPECT_NE(readFile(fresh).find("\nf 2 4 3\n"), std::string::npos);
    EXPECT_EQ(filesIn(earlier.dir.path()), (std::set<std::string>{"out.obj", "box.mtl", "fresh.obj"}));
    vyrFreeModel(model);
}

} // namespace

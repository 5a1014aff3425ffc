// The functions for applications that must not end: errors as results, memory input, routed
// messages and progress, and a reader that holds up against what an application's users hand it.
#include "../fuzz/fuzz.h"
#include "badinputs.h"
#include "support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using vyrtest::ChildResult;
using vyrtest::runInChild;
using vyrtest::TempDir;

// The model as text, or the error line, and then releases both.
std::string outcome(VyrModel* model, char* error)
{
    // A null error is spelled out as "(null)" because building a std::string from a null pointer
    // is undefined, so a load that returned neither a model nor a line still gives text that a
    // test can compare.
    std::string text = model ? vyrfuzz::describeModel(model) : "error: " + std::string(error ? error : "(null)");
    if (model)
        vyrFreeModel(model);
    // The line belongs to the caller and is released with free, which accepts the null left by a
    // successful load.
    std::free(error);
    return text;
}

std::string loadFile(const std::string& path, uint32_t options = 0)
{
    // The pointer starts at a junk value, not null, so a successful load that forgot to clear it
    // would break the check below that a model and an error exclude each other.
    char* error = reinterpret_cast<char*>(1);
    VyrModel* model = vyrLoadOBJ(path.c_str(), options, &error);
    EXPECT_EQ(model == nullptr, error != nullptr) << path;
    return outcome(model, error);
}

// A null mtl passes no library bytes at all, which the reader treats as a library file that can't
// be opened.
std::string loadMemory(const std::string& name, const std::string& obj, const std::string* mtl, uint32_t options = 0)
{
    char* error = reinterpret_cast<char*>(1);
    VyrModel* model = vyrLoadOBJFromMemory(name.c_str(), obj.data(), obj.size(), mtl ? mtl->data() : nullptr,
                                           mtl ? mtl->size() : 0, options, &error);
    EXPECT_EQ(model == nullptr, error != nullptr) << name;
    return outcome(model, error);
}

// What the exiting reader prints for path, in a child of its own.
std::string printedByReadObj(const std::string& path)
{
    // On a fatal input vyrReadOBJ ends the child with status 1 before vyrFreeModel is reached.
    // Freeing matters just for an input that loads after all, which the status check then reports.
    ChildResult child = runInChild([&] { vyrFreeModel(vyrReadOBJ(path.c_str())); });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.status, 1);
    // Both streams are joined, so a warning printed ahead of the fatal line becomes part of the
    // expected text.
    return child.out + child.err;
}

// Memory answers every mtllib line with the same bytes; on disk only m.mtl holds them.
bool readsAlikeFromMemory(const vyrtest::BadInput& bad)
{
    // The 13 characters compared are "mtllib m.mtl" and its newline, so "mtllib m.mtl.bak" or a
    // second name on the line gives false. The first occurrence decides; a text without the word
    // gives true.
    size_t at = bad.obj.find("mtllib");
    return at == std::string::npos || bad.obj.compare(at, 13, "mtllib m.mtl\n") == 0;
}

// The expected lines are first recorded from the exiting reader, one child per input. A single
// further child then replays the failures through vyrLoadOBJ and vyrLoadOBJFromMemory, so state
// left by one failure would show in a later one.
TEST(Embed, EveryFatalInputComesBackAsItsLineAndLeavesNoState)
{
    TempDir dir;
    dir.write("sub/placeholder", "");
    const std::string good = vyrtest::dataPath("fixtures/cornell_box.obj");
    struct Failure {
        std::string path, obj, mtl, line;
        bool fromMemory;
    };
    std::vector<Failure> failures;
    for (const vyrtest::BadInput& bad : vyrtest::badInputs()) {
        if (bad.failure == vyrtest::kLoads)
            continue;
        // The number counts recorded failures, not table entries, so skipped inputs leave no gaps:
        // case0.obj, case1.obj and so on. The path must stay the same for the replay because error
        // lines can quote it.
        std::string path = dir.write("case" + std::to_string(failures.size()) + ".obj", bad.obj);
        if (!bad.mtl.empty())
            dir.write("m.mtl", bad.mtl);
        else
            unlink((dir.path() + "/m.mtl").c_str());
        // The exiting reader runs while this braced list is evaluated, so m.mtl has to be in its
        // final state by now, either written or absent.
        failures.push_back({path, bad.obj, bad.mtl, printedByReadObj(path), readsAlikeFromMemory(bad)});
        // Removed again so that the next input can't pick up this one's library.
        unlink((dir.path() + "/m.mtl").c_str());
    }
    // Guards against an empty or shrunken table, with which the replay below would pass without
    // testing much.
    ASSERT_GT(failures.size(), 10u);
    // One process takes every failure in a row, through both functions, between two good loads.
    ChildResult child = runInChild([&] {
        const std::string before = loadFile(good);
        for (const Failure& f : failures) {
            // The library is put back for the disk load, since the recorded line came from a run
            // that had it in place.
            if (!f.mtl.empty())
                dir.write("m.mtl", f.mtl);
            std::string fromFile = loadFile(f.path);
            unlink((dir.path() + "/m.mtl").c_str());
            // A failed EXPECT inside the child wouldn't count in the parent, so mismatches go to
            // stderr, which the parent requires to be empty. The format needs no newline because
            // the recorded line brings its own.
            if (fromFile != "error: " + f.line)
                std::fprintf(stderr, "file %s: got %s, wanted %s", f.path.c_str(), fromFile.c_str(), f.line.c_str());
            if (!f.fromMemory)
                continue;
            // The disk path serves as the name, so that a message quoting the file reads the same
            // from both functions. An empty library is passed as null to match the absent m.mtl on
            // disk.
            std::string fromMemory = loadMemory(f.path, f.obj, f.mtl.empty() ? nullptr : &f.mtl);
            if (fromMemory != "error: " + f.line)
                std::fprintf(stderr, "memory %s: got %s, wanted %s", f.path.c_str(), fromMemory.c_str(), f.line.c_str());
        }
        if (loadFile(good) != before)
            std::fputs("the good file read differently after the failures\n", stderr);
        // Checked last, when the models and error lines of the loads above have been released.
        // Status 3 tells a leak apart from a text mismatch, which leaves the status at 0 and shows
        // on stderr.
        if (vyrtest::leaksFound())
            std::_Exit(3);
    });
    EXPECT_TRUE(child.exited && child.status == 0) << child.status << " " << child.signal;
    // Catches warnings as well as a failed EXPECT in loadFile or loadMemory, which gtest prints to
    // the child's stdout.
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(child.err, "");
}

TEST(Embed, MemoryLoadsGiveWhatDiskLoadsGive)
{
    const char* fixtures[] = {"cornell_box", "rabbit", "groups", "negative_indices", "spot_quadrangulated",
                              "wallhole"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const std::string path = vyrtest::dataPath(std::string("fixtures/") + fixture + ".obj");
        const std::string obj = vyrtest::readFile(path);
        std::string mtlPath = vyrtest::dataPath(std::string("fixtures/") + fixture + ".mtl");
        struct stat status;
        // A fixture without a library file is loaded with null, the memory counterpart of a file
        // that isn't there.
        bool hasMtl = stat(mtlPath.c_str(), &status) == 0;
        const std::string mtl = hasMtl ? vyrtest::readFile(mtlPath) : std::string();
        std::string fromFile, fromMemory;
        // What the child assigns to fromFile stays in the child's memory, so the description
        // travels back through stderr. Stdout is left free for the reader's own warnings, which
        // are compared separately.
        ChildResult child = runInChild([&] {
            fromFile = loadFile(path);
            std::fputs(fromFile.c_str(), stderr);
        });
        ChildResult memoryChild = runInChild([&] {
            fromMemory = loadMemory(path, obj, hasMtl ? &mtl : nullptr);
            std::fputs(fromMemory.c_str(), stderr);
        });
        EXPECT_EQ(memoryChild.err, child.err);
        EXPECT_EQ(memoryChild.out, child.out);
    }
}

TEST(Embed, AMissingLibraryIsFatalUnlessOptional)
{
    TempDir dir;
    const std::string path = dir.write("m.obj", "mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    const std::string missing = "\"" + dir.path() + "/gone.mtl\"";
    ChildResult strict = runInChild([&] { std::fputs(loadFile(path).c_str(), stderr); });
    EXPECT_EQ(strict.err, "error: vyrReadMTL() failed: can't open material file " + missing + ".\n");
    ChildResult optional = runInChild([&] {
        // Left without a value on purpose of the check that follows: the load has to store null
        // here when it succeeds, or the child ends with status 2.
        char* error;
        VyrModel* model = vyrLoadOBJ(path.c_str(), VYR_LOAD_MTL_OPTIONAL, &error);
        if (!model || error)
            std::_Exit(2);
        std::fprintf(stderr, "%u %s %u %u\n", model->materialcount, model->materials[0].name,
                     model->groups->material, model->trianglecount);
        vyrFreeModel(model);
    });
    // Two warnings in order: the library can't be opened, and then "red" isn't found because the
    // table holds just the default material.
    EXPECT_EQ(optional.out, "vyrReadMTL() warning: can't open material file " + missing +
                                "; using the default material.\n"
                                "vyrFindMaterial():  can't find material \"red\".\n");
    // One material named default, the first group using index 0, and one triangle: the unknown
    // "red" fell back to the default and the face was kept.
    EXPECT_EQ(optional.err, "1 default 0 1\n");
    // From memory, no bytes for the library stand for a missing file.
    std::string obj = vyrtest::readFile(path);
    // The library is looked up beside the given name, so "mem/m.obj" with "gone.mtl" gives
    // "mem/gone.mtl", though no directory mem is needed.
    EXPECT_EQ(loadMemory("mem/m.obj", obj, nullptr),
              "error: vyrReadMTL() failed: can't open material file \"mem/gone.mtl\".\n");
}

void keepLine(const char* line, void* user)
{
    // The line is copied into a string, so the list doesn't depend on how long the caller keeps
    // its buffer. The user pointer is the vector given to vyrSetMessageHandler, which must outlive
    // the handler.
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

TEST(Embed, TheHandlerReceivesEveryWarningInOrderAndNullRestoresPrinting)
{
    TempDir dir;
    const std::string path = dir.write("m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl blue\nf 1 2 3\n");
    // The library defines red while the model uses blue, so the load succeeds with one lookup
    // warning.
    dir.write("m.mtl", "newmtl red\n");
    ChildResult child = runInChild([&] {
        std::vector<std::string> lines;
        vyrSetMessageHandler(keepLine, &lines);
        char* error;
        VyrModel* model = vyrLoadOBJ(path.c_str(), 0, &error);
        // The model has no normals and no texture coordinates, so three of the four flags ask for
        // missing data. Each of those gives a warning, in the order flat, smooth, texture, and the
        // save still succeeds.
        bool saved = vyrSaveOBJ(model, (dir.path() + "/out.obj").c_str(),
                                VYR_FLAT_NORMALS | VYR_SMOOTH_NORMALS | VYR_TEXCOORDS | VYR_COLORS, &error);
        for (const std::string& line : lines)
            std::fprintf(stderr, "handed: %s", line.c_str());
        // From here messages are printed again, so the lookup of "green" must reach stdout and not
        // the list.
        vyrSetMessageHandler(nullptr, nullptr);
        vyrFindMaterial(model, "green");
        std::fprintf(stderr, "saved %d\n", saved);
        vyrFreeModel(model);
    });
    EXPECT_EQ(child.err, "handed: vyrFindMaterial():  can't find material \"blue\".\n"
                         "handed: vyrWriteOBJ() warning: flat normal output requested with no facet normals defined.\n"
                         "handed: vyrWriteOBJ() warning: smooth normal output requested with no normals defined.\n"
                         "handed: vyrWriteOBJ() warning: texture coordinate output requested with no texture "
                         "coordinates defined.\n"
                         "saved 1\n");
    // Nothing but the "green" line may be here, which also shows that the lines handed to the
    // handler weren't printed as well.
    EXPECT_EQ(child.out, "vyrFindMaterial():  can't find material \"green\".\n");
}

// Warnings of the drawing library and of tools take the same route as the library's own.
TEST(Embed, ReportHandsALineToTheHandlerOrPrintsIt)
{
    ChildResult child = runInChild([] {
        std::vector<std::string> lines;
        vyrSetMessageHandler(keepLine, &lines);
        vyrReport("first\n");
        vyrSetMessageHandler(nullptr, nullptr);
        vyrReport("second\n");
        for (const std::string& line : lines)
            std::fprintf(stderr, "handed: %s", line.c_str());
    });
    EXPECT_EQ(child.err, "handed: first\n");
    // Only the second line is printed: while a handler is set, vyrReport hands the line over
    // instead of printing it.
    EXPECT_EQ(child.out, "second\n");
}

TEST(Embed, SavingToAFifoThatNobodyReadsFailsAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.path() + "/out.obj";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ChildResult child = runInChild([&] {
        // Opening a FIFO for writing normally blocks until a reader opens it. If the save waited
        // like that, SIGALRM would end the child after 20 seconds and the exited check would fail
        // instead of the test hanging.
        alarm(20);
        char* error = nullptr;
        VyrModel* model = vyrLoadOBJ(vyrtest::dataPath("fixtures/cornell_box.obj").c_str(), 0, &error);
        bool saved = vyrSaveOBJ(model, fifo.c_str(), 0, &error);
        std::fprintf(stderr, "%d %s", saved, error ? error : "(none)\n");
        std::free(error);
        vyrFreeModel(model);
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signal;
    EXPECT_EQ(child.err, "0 vyrWriteOBJ() failed: can't open file \"" + fifo + "\" to write.\n");
}

TEST(Embed, SavingThroughALinkToNoFileYetMakesTheFileAndKeepsTheLink)
{
    TempDir dir;
    const std::string link = dir.path() + "/link.obj";
    // The target is relative, so it resolves from the link's own directory to made.obj in dir,
    // which doesn't exist yet.
    ASSERT_EQ(symlink("made.obj", link.c_str()), 0);
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJ(vyrtest::dataPath("fixtures/cornell_box.obj").c_str(), 0, &error);
    ASSERT_TRUE(vyrSaveOBJ(model, link.c_str(), 0, &error)) << error;
    vyrFreeModel(model);
    struct stat status;
    // lstat looks at the link itself; stat would follow it and report the regular file, hiding
    // whether the link had been replaced.
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_NE(vyrtest::readFile(dir.path() + "/made.obj").find("\nf 1 2 3\n"), std::string::npos);
}

TEST(Embed, SaveReportsAFailureInsteadOfEnding)
{
    TempDir dir;
    VyrModel* model = nullptr;
    char* error = nullptr;
    model = vyrLoadOBJ(vyrtest::dataPath("fixtures/cornell_box.obj").c_str(), 0, &error);
    ASSERT_TRUE(model);
    const std::string target = dir.path() + "/missing/out.obj";
    EXPECT_FALSE(vyrSaveOBJ(model, target.c_str(), VYR_MATERIALS, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error), "vyrWriteOBJ() failed: can't open file \"" + target + "\" to write.\n");
    std::free(error);
    // The error pointer still holds the address just freed, so the null expected next proves that
    // a successful save clears it.
    EXPECT_TRUE(vyrSaveOBJ(model, (dir.path() + "/out.obj").c_str(), VYR_MATERIALS, &error));
    EXPECT_EQ(error, nullptr);
    vyrFreeModel(model);
}

// The result forms of the material file's reader and writer give the lines the exiting ones print,
// and leave the model's table as a failed read leaves it.
TEST(Embed, MaterialFilesReadAndWrittenReportFailuresInsteadOfEnding)
{
    TempDir dir;
    dir.write("walls.mtl", "newmtl brick\nKd 0.8 0.2 0.1\n");
    // Two materials give the model a table of its own before the tested read, so a failed read
    // that emptied or half replaced it would show.
    dir.write("earlier.mtl", "newmtl stone\nnewmtl slate\n");
    dir.write("m.obj", "v 0 0 0\n");
    const std::string objpath = dir.path() + "/m.obj";
    struct Case {
        const char* what;
        const char* name;
        bool read;
        const char* first; // the table's first material after the call, over the earlier table
    };
    const Case reads[] = {
        {"a library", "walls.mtl", true, "brick"},
        {"a missing library", "absent.mtl", false, "stone"},
        {"a directory", ".", false, "stone"},
    };
    for (const Case& c : reads) {
        SCOPED_TRACE(c.what);
        ChildResult exiting = runInChild([&] {
            VyrModel* model = vyrReadOBJ(objpath.c_str());
            vyrReadMTL(model, c.name);
            vyrFreeModel(model);
        });
        VyrModel* model = vyrReadOBJ(objpath.c_str());
        vyrReadMTL(model, "earlier.mtl");
        char* error = reinterpret_cast<char*>(1);
        // The same read was made in the child through the exiting form; its status and stderr are
        // the reference for this result and its line.
        EXPECT_EQ(vyrLoadMTL(model, c.name, nullptr, &error), c.read);
        EXPECT_EQ(exiting.status, c.read ? 0 : 1);
        EXPECT_EQ(error ? std::string(error) : std::string(), exiting.err);
        // Index 0 holds the default material, so index 1 is the first one from a library: brick
        // after walls.mtl is read, stone where the read failed and the earlier table stayed.
        EXPECT_STREQ(model->materials[1].name, c.first);
        std::free(error);
        vyrFreeModel(model);
    }
    // Optional, a missing library is the OBJ reader's warning, and the earlier table stays.
    VyrModel* optional = vyrReadOBJ(objpath.c_str());
    vyrReadMTL(optional, "earlier.mtl");
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.flags = VYR_LOAD_MTL_OPTIONAL;
    char* error = reinterpret_cast<char*>(1);
    bool read = false;
    EXPECT_EQ(vyrtest::captureStdout([&] { read = vyrLoadMTL(optional, "absent.mtl", &options, &error); }),
              "vyrReadMTL() warning: can't open material file \"" + dir.path() + "/absent.mtl\"; using the default "
              "material.\n");
    // With the optional flag a missing library counts as success: true, no error line, and just
    // the warning captured above.
    EXPECT_TRUE(read);
    EXPECT_EQ(error, nullptr);
    EXPECT_STREQ(optional->materials[1].name, "stone");
    vyrFreeModel(optional);

    VyrModel* model = vyrReadOBJ(objpath.c_str());
    vyrReadMTL(model, "walls.mtl");
    const std::string writes[] = {dir.path() + "/out.obj", dir.path() + "/missing/out.obj"};
    for (const std::string& target : writes) {
        SCOPED_TRACE(target);
        // The library name is resolved beside the target, so the first target leads to out.mtl in
        // dir, and the second to a directory that doesn't exist.
        ChildResult exiting = runInChild([&] { vyrWriteMTL(model, target.c_str(), "out.mtl"); });
        error = reinterpret_cast<char*>(1);
        bool written = vyrSaveMTL(model, target.c_str(), "out.mtl", nullptr, &error);
        // Comparing addresses tells the first target, which can be written, from the second, which
        // can't.
        EXPECT_EQ(exiting.status, &target == &writes[0] ? 0 : 1);
        EXPECT_EQ(written, exiting.status == 0);
        EXPECT_EQ(error ? std::string(error) : std::string(), exiting.err);
        std::free(error);
    }
    EXPECT_NE(vyrtest::readFile(dir.path() + "/out.mtl").find("\nnewmtl brick\n"), std::string::npos);
    vyrFreeModel(model);
}

struct ProgressCall {
    std::string step;
    double done;
};

void keepProgress(const char* step, double done, void* user)
{
    static_cast<std::vector<ProgressCall>*>(user)->push_back({step, done});
}

TEST(Embed, ReadingReportsProgressFromZeroToOne)
{
    std::vector<ProgressCall> calls;
    // The handler holds a pointer to calls, so it is taken off again before the vector goes out of
    // scope.
    vyrSetProgressHandler(keepProgress, &calls);
    // Under the size at which reading takes threads, so that every step is seen.
    std::string model = loadFile(vyrtest::dataPath("fixtures/toyplane.obj"));
    vyrSetProgressHandler(nullptr, nullptr);
    ASSERT_GE(calls.size(), 10u);
    // The bounds ask for steps often enough to show movement but not so many that reporting grows
    // with each line read.
    EXPECT_LE(calls.size(), 300u);
    EXPECT_EQ(calls.front().done, 0.0);
    EXPECT_EQ(calls.back().done, 1.0);
    // Starts at 1 because each value is compared with the one before it. Equal neighbours are
    // accepted; a step backwards is not.
    for (size_t i = 1; i < calls.size(); i++) {
        EXPECT_EQ(calls[i].step, "vyrReadOBJ");
        EXPECT_GE(calls[i].done, calls[i - 1].done);
    }
}

TEST(Embed, NumbersReadTheSameInADecimalCommaLocale)
{
    TempDir dir;
    const char* locale = vyrtest::commaLocale(dir);
    ASSERT_TRUE(locale) << "localedef could not build de_DE.UTF-8 (Debian package locales)";
    // Numbers long enough to leave the short path, in both readers.
    const std::string obj = "mtllib m.mtl\nv 1.23456789 2.5 3.75\nv 0.1000000000000000055511151231257827 1e-40 "
                            "123456789012345678901234567890\nusemtl a\nf 1 2 1\n";
    const std::string mtl = "newmtl a\nKd 0.333333333333333333333 0.25 1.0000000000000000000001\nNs 96.078431372549\n";
    const std::string inC = loadMemory("m.obj", obj, &mtl);
    // Without this check the test could pass on two identical error lines, with no number read at
    // all.
    ASSERT_EQ(inC.find("error"), std::string::npos) << inC;
    ChildResult child = runInChild([&] {
        // Set in the child so that the locale doesn't carry over to other tests. A reader that
        // used the locale's decimal comma would stop at the point and take 2.5 as 2.
        std::setlocale(LC_ALL, locale);
        std::fputs(loadMemory("m.obj", obj, &mtl).c_str(), stderr);
    });
    EXPECT_EQ(child.err, inC);
}

TEST(Embed, InputsThatCannotBeReadTwiceAreRefusedAtOnce)
{
    TempDir dir;
    const std::string fifo = dir.path() + "/pipe.obj";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir.path() + "/pipe.mtl").c_str(), 0600), 0);
    // An ordinary OBJ file whose library is the FIFO, so the material reader is tested apart from
    // the OBJ reader.
    const std::string obj = dir.write("m.obj", "mtllib pipe.mtl\nv 0 0 0\n");
    ChildResult child = runInChild([&] {
        // No writer ever opens the FIFOs: a reader that waits for one is ended by the alarm.
        alarm(20);
        std::fputs(loadFile(fifo).c_str(), stderr);
        std::fputs(loadFile(obj).c_str(), stderr);
        char* error;
        VyrModel* model = vyrLoadOBJ(obj.c_str(), VYR_LOAD_MTL_OPTIONAL, &error);
        // With the optional flag the FIFO is handled like a missing library: the load goes on and
        // the table holds the default material alone.
        std::fprintf(stderr, "optional: %u material\n", model ? model->materialcount : 0);
        if (model)
            vyrFreeModel(model);
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signal;
    EXPECT_EQ(child.err, "error: vyrReadOBJ() failed: can't read \"" + fifo +
                             "\": the reader needs a regular file it can read twice.\n"
                             "error: vyrReadMTL() failed: can't read material file \"" + dir.path() +
                             "/pipe.mtl\": the reader needs a regular file it can read twice.\n"
                             "optional: 1 material\n");
    EXPECT_EQ(child.out, "vyrReadMTL() warning: can't read material file \"" + dir.path() +
                             "/pipe.mtl\": the reader needs a regular file it can read twice; using the default "
                             "material.\n");
}

// The address space in use now, from the kernel's account of this process.
size_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string field;
    // Stays 0 when the field isn't found, and the limit is then 64 MiB in total.
    size_t kilobytes = 0;
    while (status >> field)
        if (field == "VmSize:" && status >> kilobytes)
            break;
    return kilobytes * 1024;
}

// Runs body in a child that may map only 64 MiB more than it has now.
ChildResult underAddressLimit(const std::function<void()>& body)
{
    return runInChild([&] {
        // Measured inside the child, so memory already held when the child starts is not charged
        // to body: it gets 64 times 1048576, or 67108864 bytes, on top.
        size_t limit = addressSpaceInUse() + (size_t{64} << 20);
        struct rlimit address = {limit, limit};
        // Status 7 marks a limit that couldn't be set, which differs from the status 1 of a reader
        // that ran out of memory.
        if (setrlimit(RLIMIT_AS, &address) != 0)
            std::_Exit(7);
        body();
    });
}

TEST(Embed, RunningOutOfAddressSpaceIsAnErrorNotACrash)
{
    // One polygon of 3 million corners: 6 bytes of text a corner, 44 bytes of triangles and lists.
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    // Each turn adds three corners in 6 bytes, about 6 MB of text in the end. At 44 bytes a corner
    // the triangles and lists need about 132 MB, well over the 64 MiB allowed.
    for (int i = 0; i < 1000000; i++)
        obj += " 1 2 3";
    obj += "\n";
    TempDir dir;
    const std::string path = dir.write("huge.obj", obj);
    ChildResult loaded = underAddressLimit([&] {
        // Both loads run in one child, so the second also shows that the process can go on calling
        // the reader after running out of memory.
        std::fputs(loadMemory("huge.obj", obj, nullptr).c_str(), stderr);
        std::fputs(loadFile(path).c_str(), stderr);
    });
    EXPECT_TRUE(loaded.exited) << "signal " << loaded.signal;
    EXPECT_EQ(loaded.err, "error: vyrReadOBJ() failed: out of memory reading \"huge.obj\".\n"
                          "error: vyrReadOBJ() failed: out of memory reading \"" + path + "\".\n");
    ChildResult exited = underAddressLimit([&] { vyrReadOBJ(path.c_str()); });
    // The exiting reader must end by its own exit with status 1, not by a signal such as an abort
    // from an uncaught allocation failure.
    EXPECT_TRUE(exited.exited && exited.status == 1) << exited.status << " " << exited.signal;
    EXPECT_EQ(exited.err, "vyrReadOBJ() failed: out of memory reading \"" + path + "\".\n");
}

} // namespace

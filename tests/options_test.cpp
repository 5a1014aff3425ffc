// Options per call: handlers that reach only their own call, files from an application's callbacks,
// and a record whose size says which fields the caller knows.
#include "../fuzz/fuzz.h"
#include "support.h"
#include "testhooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using vyrtest::TempDir;

// user must point to a std::vector<std::string>. The line is copied into a string there, so it can
// be compared after the call that reported it has ended. Nothing locks the vector, so each one
// must receive lines from one thread at a time.
void keepLine(const char* line, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(line);
}

struct ProgressCall {
    std::string step;
    double done;
};

// user must point to a std::vector<ProgressCall>, which needs the same care as the vector of
// keepLine. The step's text is copied too, and the calls stay in the order they came in, which
// expectOneStep relies on.
void keepProgress(const char* step, double done, void* user)
{
    static_cast<std::vector<ProgressCall>*>(user)->push_back({step, done});
}

// Calls a process-wide handler gets, from any thread.
std::atomic<int> processWideCalls{0};
// Only the number of calls matters here, so the arguments are ignored. The counter is atomic
// because two reader threads could end up here at once.
void countLine(const char*, void*)
{
    processWideCalls++;
}
void countProgress(const char*, double, void*)
{
    processWideCalls++;
}

// The process-wide handlers, counting, for the test's life.
struct ProcessWideHandlers {
    // The count is zeroed before the handlers go in, so a test sees only calls made during its own
    // life of this object.
    ProcessWideHandlers()
    {
        processWideCalls = 0;
        vyrSetMessageHandler(countLine, nullptr);
        vyrSetProgressHandler(countProgress, nullptr);
    }
    // Null handlers put back the state in which messages are printed. Being in a destructor, this
    // also runs when an ASSERT leaves the test early, so later tests do not inherit the counting
    // handlers.
    ~ProcessWideHandlers()
    {
        vyrSetMessageHandler(nullptr, nullptr);
        vyrSetProgressHandler(nullptr, nullptr);
    }
};

// One read: the model as text or the error line, and the lines its message handler got.
struct Read {
    std::string outcome;
    std::vector<std::string> messages;
    // The messages are compared in order and as whole lines, so the same warnings in another order
    // make two reads unequal.
    bool operator==(const Read& other) const { return outcome == other.outcome && messages == other.messages; }
};

// googletest prints a Read through this when a comparison fails. The messages bring their own line
// ends, so none is added.
std::ostream& operator<<(std::ostream& out, const Read& read)
{
    out << read.outcome;
    for (const std::string& line : read.messages)
        out << "message: " << line;
    return out;
}

// options is taken by value: the message handler set here replaces the caller's for this read
// only, and a test can pass the same record again and again with other fields changed.
Read readWith(const std::string& path, VyrLoadOptions options)
{
    Read read;
    options.messagehandler = keepLine;
    options.messageuser = &read.messages;
    // A value other than null to start with, so that the check after the call also shows that a
    // successful read sets error to null instead of leaving it alone.
    char* error = reinterpret_cast<char*>(1);
    VyrModel* model = vyrLoadOBJWith(path.c_str(), &options, &error);
    // Exactly one of the two is null: a model comes without an error line, and a failure comes
    // with one.
    EXPECT_EQ(model == nullptr, error != nullptr) << path;
    read.outcome = model ? vyrfuzz::describeModel(model) : "error: " + std::string(error ? error : "(null)");
    if (model)
        vyrFreeModel(model);
    // The error line belongs to the caller and comes from malloc's family. After a success it is
    // null, which free accepts.
    std::free(error);
    return read;
}

// The first progress call is 0, the last 1, none goes back, and every one is of step.
void expectOneStep(const std::vector<ProgressCall>& calls, const std::string& step)
{
    // Guards front() and back() below, which need a call to look at. Being an ASSERT in a helper,
    // it leaves only this function, and the calling test goes on.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().done, 0.0);
    EXPECT_EQ(calls.back().done, 1.0);
    for (size_t i = 0; i < calls.size(); i++) {
        EXPECT_EQ(calls[i].step, step);
        // Equal neighbours are allowed: 0, 0.5, 0.5, 1 passes, while 0, 0.5, 0.4, 1 fails at the
        // third call.
        if (i > 0) {
            EXPECT_GE(calls[i].done, calls[i - 1].done);
        }
    }
}

// A file whose optional library is missing and whose material is unknown, both named after tag.
std::string fileWithWarnings(const TempDir& dir, const std::string& tag)
{
    // The tag goes into both names, so a warning that reaches the wrong call can be told by its
    // text. Reading the file succeeds only with VYR_LOAD_MTL_OPTIONAL; without it the missing
    // library ends the read.
    std::string obj = "mtllib missing-" + tag + ".mtl\n";
    for (int i = 0; i < 5000; i++)
        obj += "v " + std::to_string(i) + " 0 1\n";
    obj += "usemtl unknown-" + tag + "\nf 1 2 3\n";
    return dir.write(tag + ".obj", obj);
}

// The lines expected from reading fileWithWarnings(dir, tag) with the library optional, in the
// order the file causes them: mtllib on its first line, usemtl after the vertices. The library is
// named with the folder of the OBJ file in front, the material by its bare name.
std::vector<std::string> warningsOf(const TempDir& dir, const std::string& tag)
{
    return {"vyrReadMTL() warning: can't open material file \"" + dir.path() + "/missing-" + tag +
                ".mtl\"; using the default material.\n",
            "vyrFindMaterial():  can't find material \"unknown-" + tag + "\".\n"};
}

// Each thread reads its own file over and over with its own handlers and compares what they got
// with the warnings of its own tag. A line from the other call would carry the other tag or change
// the count.
TEST(LoadOptions, TwoThreadsReadingAtOnceEachHearOnlyTheirOwnCall)
{
    TempDir dir;
    ProcessWideHandlers processWide;
    const char* const tags[] = {"first", "second"};
    // One slot for each thread. Thread r writes only to index r, so no lock is needed, and the
    // main thread looks at the slots only after both joins.
    std::vector<std::string> wrongMessages[2];
    std::vector<ProgressCall> wrongProgress[2];
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; r++) {
        const std::string path = fileWithWarnings(dir, tags[r]);
        const std::vector<std::string> expected = warningsOf(dir, tags[r]);
        // r, path and expected are copied because they end with this turn of the loop while the
        // thread may still be running. What is captured by reference, dir's neighbours in the test
        // body, lives until after the joins.
        readers.emplace_back([&, r, path, expected] {
            // Many rounds make it likely that the two threads are inside a read at the same
            // moment, which a single short read each would hardly ensure.
            for (int i = 0; i < 200; i++) {
                std::vector<std::string> lines;
                std::vector<ProgressCall> calls;
                VyrLoadOptions options = vyrDefaultLoadOptions();
                options.flags = VYR_LOAD_MTL_OPTIONAL;
                options.messagehandler = keepLine;
                options.messageuser = &lines;
                options.progresshandler = keepProgress;
                options.progressuser = &calls;
                char* error;
                VyrModel* model = vyrLoadOBJWith(path.c_str(), &options, &error);
                if (model)
                    vyrFreeModel(model);
                std::free(error);
                // The size is tested first, so front() and back() are never asked of an empty
                // vector.
                bool ownProgress = calls.size() >= 2 && calls.front().done == 0.0 && calls.back().done == 1.0;
                if (lines != expected || !ownProgress) {
                    // The first round that differs is kept and ends the thread, so later rounds
                    // cannot overwrite it.
                    wrongMessages[r] = lines;
                    wrongProgress[r] = calls;
                    return;
                }
            }
        });
    }
    // The joins come before the slots are read and before the vectors the threads refer to go out
    // of scope.
    for (std::thread& reader : readers)
        reader.join();
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE(tags[r]);
        EXPECT_TRUE(wrongMessages[r].empty() && wrongProgress[r].empty()) << wrongMessages[r].size() << " lines";
    }
    // Each call brought both handlers of its own, so neither its warnings nor its progress may
    // have gone to the process-wide ones as well.
    EXPECT_EQ(processWideCalls, 0);
}

// The fallback is made for each handler by itself: this call has a progress handler but no message
// handler, so its lines go to the process-wide handler while its progress stays with the call.
TEST(LoadOptions, HandlersLeftNullFallBackToTheProcessWideOnes)
{
    TempDir dir;
    const std::string path = fileWithWarnings(dir, "m");
    std::vector<std::string> processLines;
    std::vector<ProgressCall> ownCalls;
    vyrSetMessageHandler(keepLine, &processLines);
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.flags = VYR_LOAD_MTL_OPTIONAL;
    options.progresshandler = keepProgress;
    options.progressuser = &ownCalls;
    char* error;
    VyrModel* model = vyrLoadOBJWith(path.c_str(), &options, &error);
    // Reset before the first ASSERT, which could leave the test while the process-wide handler
    // still points to processLines, a local.
    vyrSetMessageHandler(nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(processLines, warningsOf(dir, "m"));
    expectOneStep(ownCalls, "vyrReadOBJ");
    // Without any handler the lines are printed, as vyrLoadOBJ prints them.
    options = vyrDefaultLoadOptions();
    options.flags = VYR_LOAD_MTL_OPTIONAL;
    // No handler is set at either level now, so both warnings go to standard output, one after the
    // other and with nothing added.
    std::string printed = vyrtest::captureStdout([&] { vyrFreeModel(vyrLoadOBJWith(path.c_str(), &options, &error)); });
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(printed, warningsOf(dir, "m")[0] + warningsOf(dir, "m")[1]);
    vyrFreeModel(model);
}

// ---- File access ----

// Files in memory read through the callbacks. Reads hand out at most chunk bytes each; the file
// named failing fails its read once failAfter bytes have been read, returning (size_t)-1, or one byte
// more than asked with overshoot. Every handle handed out and every close are counted, and a call on
// another thread than the archive's is noted. A source tells each file's size plus toldOff, or
// VYR_SIZE_UNKNOWN with sizeUnknown.
struct Archive {
    // Keys are the exact paths the reader passes to open. Open entries point at the mapped
    // strings, so the map must not lose or change a file while one of its handles is open.
    std::map<std::string, std::string> files;
    size_t chunk = 4096;
    std::string failing;
    size_t failAfter = 0;
    bool overshoot = false;
    // Successful openings only, in order, with a path repeated if it is opened again. That makes
    // its size the number of closes to expect.
    std::vector<std::string> opened;
    int closes = 0;
    int64_t toldOff = 0;
    bool sizeUnknown = false;
    // The thread that creates the archive, which in these tests is also the one that calls the
    // load function. called() compares every callback's thread with it.
    std::thread::id thread = std::this_thread::get_id();
    bool calledElsewhere = false;

    // The record holds this object's address as its user pointer, so the archive must stay where
    // it is and outlive every read that uses the record.
    VyrFileAccess access() { return VyrFileAccess{openEntry, readEntry, closeEntry, this}; }
    VyrFileSource source() { return VyrFileSource{sizeof(VyrFileSource), openEntry, readEntry, closeEntry, this, sizeOf}; }

    // What a handle points to: the file's text, how many bytes of it were handed out, and whether
    // it is the failing file, settled when it is opened.
    struct Entry {
        const std::string* text;
        size_t taken;
        bool failing;
    };

    // Every callback gets its archive through here, so a call from a foreign thread is noted
    // whichever callback it reaches.
    static Archive* called(void* user)
    {
        Archive* archive = static_cast<Archive*>(user);
        if (std::this_thread::get_id() != archive->thread)
            archive->calledElsewhere = true;
        return archive;
    }

    // Null stands for a file that cannot be opened. Such a path is not added to opened, since no
    // handle exists that would need a close.
    static void* openEntry(const char* path, void* user)
    {
        Archive* archive = called(user);
        auto found = archive->files.find(path);
        if (found == archive->files.end())
            return nullptr;
        archive->opened.push_back(path);
        // The reader holds the handle until it passes it to closeEntry, which deletes it.
        return new Entry{&found->second, 0, found->first == archive->failing};
    }

    // The failure is tested before any copying, so the bytes up to the first read at or beyond
    // failAfter are delivered normally. Because reads are whole chunks, the failure can come a
    // little after failAfter.
    static size_t readEntry(void* handle, char* buffer, size_t size, void* user)
    {
        Archive* archive = called(user);
        Entry* entry = static_cast<Entry*>(handle);
        if (entry->failing && entry->taken >= archive->failAfter)
            return archive->overshoot ? size + 1 : static_cast<size_t>(-1);
        // The least of what was asked, the chunk and what is left. With 10 bytes of text and a
        // chunk of 4, large requests get 4, 4, 2 and then 0, which is the end of the file.
        size_t got = std::min({size, archive->chunk, entry->text->size() - entry->taken});
        std::memcpy(buffer, entry->text->data() + entry->taken, got);
        entry->taken += got;
        return got;
    }

    static void closeEntry(void* handle, void* user)
    {
        called(user)->closes++;
        delete static_cast<Entry*>(handle);
    }

    // The size told need not be the true one: it is only what the reader hears before reading,
    // while readEntry still delivers the whole text. The sum is made in signed numbers because
    // toldOff may be negative: 5000000 bytes with -1000 are told as 4999000.
    static uint64_t sizeOf(void* handle, void* user)
    {
        Archive* archive = called(user);
        if (archive->sizeUnknown)
            return VYR_SIZE_UNKNOWN;
        return static_cast<uint64_t>(static_cast<int64_t>(static_cast<Entry*>(handle)->text->size()) + archive->toldOff);
    }
};

// Two libraries with different materials, byte order marks that every rewind skips again, CR LF
// line ends and a continued line.
const std::map<std::string, std::string> kScene = {
    {"scene.obj", "\xef\xbb\xbfmtllib walls.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 \\\n 0\ng wall\nusemtl brick\n"
                  "f 1 2 3\nmtllib props.mtl\ng crate\nusemtl wood\nf 2 4 3\nusemtl brick\nf 1 3 4\n"},
    {"walls.mtl", "\xef\xbb\xbfnewmtl brick\nKd 0.8 0.2 0.1\n"},
    {"props.mtl", "newmtl wood\r\nKd 0.5 0.3 0.1\r\nnewmtl metal\nKs 1 1 1\nNs 500\n"},
};

// The files under dir, on disk and in an archive by the same paths.
Archive archiveOnDisk(const TempDir& dir, const std::map<std::string, std::string>& files)
{
    Archive archive;
    // The key is the path that the write to disk returned, so one path string names the same bytes
    // in both places and error lines can be compared word for word.
    for (const auto& file : files)
        archive.files[dir.write(file.first, file.second)] = file.second;
    return archive;
}

TEST(FileAccess, AnArchiveReadsAsTheSameFilesOnDisk)
{
    // Each read of the archive gives the disk's model or error line and messages.
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        const char* obj;
        uint32_t flags;
    };
    // Both outcomes are covered: reads that give a model, with and without a warning, and reads
    // that end at a library, at a face's index or at the OBJ file itself.
    const Case cases[] = {
        {"two libraries", kScene, "scene.obj", 0},
        {"a missing optional library", {{"m.obj", "mtllib walls.mtl\nmtllib absent.mtl\nv 0 0 0\n"}, *kScene.find("walls.mtl")},
         "m.obj", VYR_LOAD_MTL_OPTIONAL},
        {"a missing library", {{"m.obj", "mtllib absent.mtl\nv 0 0 0\n"}}, "m.obj", 0},
        {"an index out of range, on line 5", {{"m.obj", "v 0 0 0\nv 1 0 0\r\nv 0 1 0\n# c\nf 1 2 9\n"}}, "m.obj", 0},
        {"a missing OBJ file", {{"m.obj", "v 0 0 0\n"}}, "other.obj", 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        Archive archive = archiveOnDisk(dir, c.files);
        // Built from the folder and not looked up in the archive, because the last case asks for a
        // file that neither the disk nor the archive has.
        const std::string path = dir.path() + "/" + c.obj;
        VyrLoadOptions options = vyrDefaultLoadOptions();
        options.flags = c.flags;
        // Neither access nor source is set yet, so this read goes to the disk and gives the result
        // that all six archive reads below must match.
        const Read disk = readWith(path, options);
        // A chunk of 1 parts the three bytes of a byte order mark and the two of a CR LF line end,
        // a chunk of 3 cuts lines at other places, and 4096 delivers each of these small files at
        // one go if asked for enough.
        for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}}) {
            for (bool sized : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(chunk) + (sized ? ", sized" : ""));
                archive.chunk = chunk;
                archive.opened.clear();
                archive.closes = 0;
                const VyrFileAccess access = archive.access();
                const VyrFileSource source = archive.source();
                // One of the two is set and the other null, so each turn tests a single way in.
                // Both records live through the call, as the options only point to them.
                options.access = sized ? nullptr : &access;
                options.source = sized ? &source : nullptr;
                EXPECT_EQ(readWith(path, options), disk);
                // Holds for failed reads as well: whatever ended the read, no handle may be left
                // open or closed twice.
                EXPECT_EQ(archive.closes, static_cast<int>(archive.opened.size()));
            }
        }
    }
}

// Chunks the reader's threads marked filled, from any of them.
std::atomic<int> chunksMarked{0};
// Called from the reader's threads, hence the atomic counter. Calls that take a mark away are not
// counted.
void countChunkMark(size_t, size_t, bool marked)
{
    if (marked)
        chunksMarked++;
}

TEST(FileAccess, AFileOfKnownSizeReadsOnThreadsAsTheSameFileOnDisk)
{
    // Large enough for threads, with a library, groups, materials and a notice.
    std::string obj = "mtllib walls.mtl\ng wall\nusemtl brick\n";
    for (int i = 1; i <= 200000; i++)
        obj += "v " + std::to_string(i) + " 0." + std::to_string(i % 7) + " 1\n";
    // Each face shares a vertex with the next: 1 2 3, then 3 4 5, up to 199997 199998 199999. i
    // stays odd, so it does meet 100001, where the group and material change about halfway.
    for (int i = 1; i + 2 <= 200000; i += 2) {
        obj += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
        if (i == 100001)
            obj += "g crate\nusemtl wood\n";
    }
    // Makes sure that the text has at least 4 MiB, or 4194304 bytes. If the lines above were made
    // shorter, the test would stop here rather than measure a file too small for threads.
    ASSERT_GE(obj.size(), size_t{4} << 20);
    TempDir dir;
    // Only walls.mtl is there, which has brick but not wood, so the read gives exactly one notice.
    Archive archive = archiveOnDisk(dir, {{"big.obj", obj}, *kScene.find("walls.mtl")});
    const std::string path = dir.path() + "/big.obj";
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.threads = 4;
    // Made with the same 4 threads but from disk, and before chunkMarkHook is set, so its chunks
    // are not counted.
    const Read disk = readWith(path, options);
    ASSERT_EQ(disk.messages, std::vector<std::string>{"vyrFindMaterial():  can't find material \"wood\".\n"});
    // The size told: right, short or long of the file (the file is what read gives), or unknown.
    struct Case {
        const char* what;
        int64_t toldOff;
        bool unknown;
        bool threaded;
    };
    const Case cases[] = {
        {"the size", 0, false, true},
        {"a size 1000 bytes short", -1000, false, true},
        {"a size 1000 bytes long", 1000, false, true},
        {"no size", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The archive is used again for every case, so its told size and its counters are set anew
        // before each read.
        archive.toldOff = c.toldOff;
        archive.sizeUnknown = c.unknown;
        archive.opened.clear();
        archive.closes = 0;
        const VyrFileSource source = archive.source();
        options.source = &source;
        chunksMarked = 0;
        // Set just around this one read. It is process-wide, and the count must hold nothing from
        // other reads.
        vyr::chunkMarkHook = countChunkMark;
        const Read read = readWith(path, options);
        vyr::chunkMarkHook = nullptr;
        EXPECT_EQ(read, disk);
        // Equal results alone would not show which way the file was read. Marks show that chunks
        // were filled by threads, and with the size unknown there must be none.
        EXPECT_EQ(chunksMarked > 0, c.threaded) << chunksMarked;
        // The reader may parse on several threads, but every callback must still come on the
        // thread that made the call, so an application's callbacks need no locks.
        EXPECT_FALSE(archive.calledElsewhere);
        EXPECT_EQ(archive.closes, static_cast<int>(archive.opened.size()));
    }
}

TEST(FileAccess, BothLibrariesAreOpenedBesideTheObjFile)
{
    Archive archive;
    // The files exist only in the archive, under pack/. The OBJ text names its libraries without a
    // folder, so they are found only if the reader puts the folder of pack/scene.obj in front.
    for (const auto& file : kScene)
        archive.files["pack/" + file.first] = file.second;
    const VyrFileAccess access = archive.access();
    std::vector<std::string> lines;
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.access = &access;
    options.messagehandler = keepLine;
    options.messageuser = &lines;
    char* error;
    VyrModel* model = vyrLoadOBJWith("pack/scene.obj", &options, &error);
    ASSERT_NE(model, nullptr) << error;
    // brick is of the first library only.
    EXPECT_EQ(lines, std::vector<std::string>(2, "vyrFindMaterial():  can't find material \"brick\".\n"));
    // In the order of their first opening: a rewind opens a file again.
    std::vector<std::string> libraries;
    // Leaves out the OBJ file and keeps each library's first opening, so the result does not
    // depend on how often a file is opened again.
    for (const std::string& path : archive.opened)
        if (path != "pack/scene.obj" && std::find(libraries.begin(), libraries.end(), path) == libraries.end())
            libraries.push_back(path);
    EXPECT_EQ(libraries, (std::vector<std::string>{"pack/walls.mtl", "pack/props.mtl"}));
    // The last library's table, as on disk.
    ASSERT_EQ(model->materialcount, 3u);
    EXPECT_STREQ(model->materials[1].name, "wood");
    EXPECT_STREQ(model->materials[2].name, "metal");
    vyrFreeModel(model);
    EXPECT_EQ(archive.closes, static_cast<int>(archive.opened.size()));
}

// Both ways to fail a read, (size_t)-1 and a count greater than asked, must end like a file that
// cannot be opened, for the OBJ file and for a library.
TEST(FileAccess, AReadErrorMidFileIsReportedAsADiskReadError)
{
    // The file failing and its line: a read error counts as a file that cannot be opened.
    struct Case {
        const char* failing;
        bool overshoot;
        uint32_t flags;
        const char* error;   // the error line's end, after the path
        const char* warning; // or the warning's end, when the read goes on
    };
    const Case cases[] = {
        {"scene.obj", false, 0, "vyrReadOBJ() failed: can't open data file \"%s\".\n", nullptr},
        {"scene.obj", true, 0, "vyrReadOBJ() failed: can't open data file \"%s\".\n", nullptr},
        {"walls.mtl", false, 0, "vyrReadMTL() failed: can't open material file \"%s\".\n", nullptr},
        {"walls.mtl", true, VYR_LOAD_MTL_OPTIONAL, nullptr,
         "vyrReadMTL() warning: can't open material file \"%s\"; using the default material.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failing) + (c.overshoot ? ", more than asked" : ", (size_t)-1"));
        Archive archive;
        archive.files = kScene;
        archive.failing = c.failing;
        // If at least 4 bytes are asked for each time, scene.obj fails after eight reads, at byte
        // 32, well past its first line, which ends at byte 20. walls.mtl has 31 bytes, so it
        // delivers all of them in 4s and a last 3, and fails on the read that would otherwise have
        // told its end.
        archive.chunk = 4;
        // Past the first mtllib line: cut inside it, the reader would first open the cut name, on disk too.
        archive.failAfter = 30;
        const VyrFileAccess access = archive.access();
        VyrLoadOptions options = vyrDefaultLoadOptions();
        options.flags = c.flags;
        options.access = &access;
        const Read read = readWith("scene.obj", options);
        char expected[256];
        // The path is filled in as the bare name, because here the archive's keys and the path
        // given to the reader have no folder.
        std::snprintf(expected, sizeof expected, c.error ? c.error : c.warning, c.failing);
        if (c.error) {
            EXPECT_EQ(read.outcome, "error: " + std::string(expected));
        } else {
            // The optional library's failure must leave a model, so the outcome may not begin with
            // "error:". The warning is looked for as the first message, as unknown materials can
            // add others after it.
            EXPECT_NE(read.outcome.compare(0, 6, "error:"), 0) << read.outcome;
            ASSERT_FALSE(read.messages.empty());
            EXPECT_EQ(read.messages[0], expected);
        }
        EXPECT_EQ(archive.closes, static_cast<int>(archive.opened.size()));
    }
}

// What ended a read, for callers that tell a file they cannot open from content they must not
// trust: the first failure's kind, as the first failure's line.
TEST(LoadOptions, AFailedReadSaysWhatEndedIt)
{
    TempDir dir;
    dir.write("good.obj", "v 0 0 0\nf 1 1 1\n");
    dir.write("bad.obj", "v 0 0 0\nvp 1 2\n");
    dir.write("absent-library.obj", "mtllib absent.mtl\nv 0 0 0\nf 1 1 1\n");
    // The library fails first; the face out of range after it is never reached.
    dir.write("both.obj", "mtllib absent.mtl\nv 0 0 0\nf 1 2 3\n");
    // The flag changes only what happens to the missing library. both.obj shows it: with the
    // library optional the read goes on to its face 1 2 3, finds just one vertex, and is refused
    // for its content instead.
    const struct {
        const char* file;
        uint32_t flags;
        VyrLoadFailure kind;
    } cases[] = {
        {"good.obj", 0, VYR_LOAD_SUCCEEDED},
        {"missing.obj", 0, VYR_LOAD_FILE_FAILED},
        {"", 0, VYR_LOAD_FILE_FAILED}, // the folder itself
        {"bad.obj", 0, VYR_LOAD_CONTENT_REFUSED},
        {"absent-library.obj", 0, VYR_LOAD_FILE_FAILED},
        {"absent-library.obj", VYR_LOAD_MTL_OPTIONAL, VYR_LOAD_SUCCEEDED},
        {"both.obj", 0, VYR_LOAD_FILE_FAILED},
        {"both.obj", VYR_LOAD_MTL_OPTIONAL, VYR_LOAD_CONTENT_REFUSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.flags ? ", library optional" : ""));
        // None of the kinds in the table, so a read that never wrote the field would fail the
        // check, even when success is expected.
        VyrLoadFailure kind = static_cast<VyrLoadFailure>(-1);
        VyrLoadOptions options = vyrDefaultLoadOptions();
        options.flags = c.flags;
        options.failure = &kind;
        // Takes the warnings of the optional cases and drops them; with a null handler they would
        // be printed.
        options.messagehandler = [](const char*, void*) {};
        char* error = nullptr;
        VyrModel* model = vyrLoadOBJWith((dir.path() + "/" + c.file).c_str(), &options, &error);
        EXPECT_EQ(kind, c.kind) << (error ? error : "");
        EXPECT_EQ(model != nullptr, c.kind == VYR_LOAD_SUCCEEDED);
        if (model)
            vyrFreeModel(model);
        std::free(error);
    }
}

// ---- The record's size ----

TEST(LoadOptions, ARecordReadsTheFieldsItsSizeHoldsWholeAndDefaultsTheRest)
{
    TempDir dir;
    const std::string path = fileWithWarnings(dir, "m");
    Archive archive; // the same file, to tell whether the access was taken
    // The archive and the disk hold the same text, so the result is alike whichever is used, and
    // only archive.opened tells them apart.
    archive.files[path] = vyrtest::readFile(path);
    const VyrFileAccess access = archive.access();
    // A record from a newer header, with a field this library does not know.
    struct Newer {
        // Must be the first member: the library gets the address of known and takes it as the
        // start of a larger record whose size is told in known.size.
        VyrLoadOptions known;
        uint64_t later;
    };
    struct Case {
        const char* what;
        size_t size;
        bool flagsTaken, handlerTaken, accessTaken;
    };
    // Each size ends at another field. The half handler matters most: 4 bytes into the pointer do
    // not hold all of it where pointers have 8 bytes, so it must count as absent and not be read
    // in part.
    const Case cases[] = {
        {"the size alone", sizeof(size_t), false, false, false},
        {"up to the flags", offsetof(VyrLoadOptions, messagehandler), true, false, false},
        {"half the handler", offsetof(VyrLoadOptions, messagehandler) + 4, true, false, false},
        {"up to the access", offsetof(VyrLoadOptions, access), true, true, false},
        {"this library's", sizeof(VyrLoadOptions), true, true, true},
        {"size 0, a record started as {0}: this header's", 0, true, true, true},
        {"a newer one's", sizeof(Newer), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        archive.opened.clear();
        std::vector<std::string> lines;
        // The unknown field has all its bits set, so that it is not mistaken for one left at zero.
        Newer record{vyrDefaultLoadOptions(), 0xffffffffffffffffu};
        // Every field gets a value other than its default, whatever the size says. A field beyond
        // the size that still took effect would therefore show.
        record.known.size = c.size;
        record.known.flags = VYR_LOAD_MTL_OPTIONAL;
        record.known.messagehandler = keepLine;
        record.known.messageuser = &lines;
        record.known.access = &access;
        char* error = nullptr;
        VyrModel* model = nullptr;
        // Caught because the warnings are printed when the handler lies beyond the size.
        std::string printed = vyrtest::captureStdout([&] { model = vyrLoadOBJWith(path.c_str(), &record.known, &error); });
        // The library is missing, which is a warning only when the flags are taken.
        EXPECT_EQ(model != nullptr, c.flagsTaken) << (error ? error : "");
        EXPECT_EQ(!archive.opened.empty(), c.accessTaken);
        // Without the flags the read ends at the missing library, so the two warnings can be
        // checked only when there is a model. They are then either both printed or both given to
        // the handler.
        if (model) {
            EXPECT_EQ(printed.empty(), c.handlerTaken) << printed;
            EXPECT_EQ(lines.size(), c.handlerTaken ? 2u : 0u);
            vyrFreeModel(model);
        }
        std::free(error);
    }
}

// The same file is read through vyrLoadOBJ, with null options and with the default record, and all
// three must give the same model and print the same text.
TEST(LoadOptions, NullOptionsReadAsTheDefaultsAndAsVyrLoadOBJ)
{
    TempDir dir;
    // The file uses blue while its library has only red, so there is a notice to compare as well
    // as a model.
    const std::string path = dir.write("m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl blue\nf 1 2 3\n");
    dir.write("m.mtl", "newmtl red\n");
    const VyrLoadOptions defaults = vyrDefaultLoadOptions();
    const VyrLoadOptions* const given[] = {nullptr, &defaults};
    // Turns either result into text and frees both, so the loop below can compare plain strings.
    // An error line is needed when model is null.
    auto outcome = [](VyrModel* model, char* error) {
        std::string text = model ? vyrfuzz::describeModel(model) : "error: " + std::string(error);
        if (model)
            vyrFreeModel(model);
        std::free(error);
        return text;
    };
    std::string model;
    const std::string printed = vyrtest::captureStdout([&] {
        char* error;
        VyrModel* read = vyrLoadOBJ(path.c_str(), 0, &error);
        model = outcome(read, error);
    });
    // Checked first, so that the comparisons below are not made between two empty outputs.
    ASSERT_EQ(printed, "vyrFindMaterial():  can't find material \"blue\".\n");
    for (const VyrLoadOptions* options : given) {
        SCOPED_TRACE(options ? "defaults" : "null");
        std::string got;
        EXPECT_EQ(vyrtest::captureStdout([&] {
                      char* error;
                      VyrModel* read = vyrLoadOBJWith(path.c_str(), options, &error);
                      got = outcome(read, error);
                  }),
                  printed);
        EXPECT_EQ(got, model);
    }
}

TEST(LoadOptions, RecordsOfZeroSizeReadAndSaveWithTheDefaults)
{
    const char obj[] = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
    const char mtl[] = "newmtl red\nKd 1 0 0\n";
    char* error;
    // The sizes leave out the zero that ends each array, since it is not part of the text.
    VyrModel* byDefaults = vyrLoadOBJFromMemory("m.obj", obj, sizeof obj - 1, mtl, sizeof mtl - 1, 0, &error);
    ASSERT_NE(byDefaults, nullptr) << error;
    // Every field is zero, the size too. A size of 0 is taken as this header's full record, so the
    // zero fields are what the call reads, and they must mean the same as the defaults.
    VyrLoadOptions zero{};
    VyrModel* model = vyrLoadOBJFromMemoryWith("m.obj", obj, sizeof obj - 1, mtl, sizeof mtl - 1, &zero, &error);
    ASSERT_NE(model, nullptr) << error;
    // Compared before the first model is freed. The second is kept for the save below.
    EXPECT_EQ(vyrfuzz::describeModel(model), vyrfuzz::describeModel(byDefaults));
    vyrFreeModel(byDefaults);
    // No handler of its own: the warning is printed.
    TempDir dir;
    VyrSaveOptions zeroSave{};
    bool saved = false;
    EXPECT_EQ(vyrtest::captureStdout([&] {
                  saved = vyrSaveOBJWith(model, (dir.path() + "/m.obj").c_str(), VYR_SMOOTH_NORMALS, &zeroSave, &error);
              }),
              "vyrWriteOBJ() warning: smooth normal output requested with no normals defined.\n");
    EXPECT_TRUE(saved) << error;
    vyrFreeModel(model);
}

// Each step breaks one rule and names the condition that must fail, so a check that stopped the
// call for another reason would not pass.
TEST(LoadOptions, ARecordWithASizeTooSmallOrWithoutCallbacksIsAFailedPrecondition)
{
    char* error;
    VyrLoadOptions undersized{};
    // Smaller than the size field itself and not 0, so the record could not even hold its own
    // size.
    undersized.size = 1;
    // The condition's text is the same for load options, save options and a file source, so one
    // string serves all three.
    const char* const sizeRule = "given->size == 0 || given->size >= sizeof given->size";
    vyrtest::expectAssertionFailure(sizeRule, [&] { vyrLoadOBJWith("m.obj", &undersized, &error); });
    VyrSaveOptions undersizedSave{};
    undersizedSave.size = 1;
    VyrModel model{};
    vyrtest::expectAssertionFailure(sizeRule, [&] { vyrSaveOBJWith(&model, "m.obj", 0, &undersizedSave, &error); });
    Archive archive;
    VyrFileAccess access = archive.access();
    access.read = nullptr;
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.access = &access;
    vyrtest::expectAssertionFailure("known.access->read", [&] { vyrLoadOBJWith("m.obj", &options, &error); });
    VyrFileSource source = archive.source();
    source.size = 1;
    // The access from the step before still lacks its read callback. It is taken out so that the
    // source's size is the rule that fails.
    options.access = nullptr;
    options.source = &source;
    vyrtest::expectAssertionFailure(sizeRule, [&] { vyrLoadOBJWith("m.obj", &options, &error); });
    // 0 is an allowed size, which gets the source past the rule just tested and on to the missing
    // close callback.
    source.size = 0;
    source.close = nullptr;
    vyrtest::expectAssertionFailure("known.close", [&] { vyrLoadOBJWith("m.obj", &options, &error); });
}

// ---- Memory ----

TEST(LoadOptions, AMemoryReadTakesTheCallsOptionsAndItsLibraryFromMtlElseTheFileAccess)
{
    // The text read from memory, its library from mtl, else through the access, else missing.
    const std::string obj = "mtllib walls.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl brick\nf 1 2 3\nusemtl wood\nf 1 3 2\n";
    // props.mtl has wood but not brick, and walls.mtl the reverse. The text uses both, so the
    // notice names the material that is missing and thereby tells which library was read.
    const std::string props = kScene.at("props.mtl");
    enum AccessKind { NO_ACCESS, SAME_FILES, EMPTY_ARCHIVE };
    struct Case {
        const char* what;
        const std::string* mtl;
        AccessKind access;
        uint32_t flags;
        const char* onDisk; // the library on disk, of these files' names
    };
    const Case cases[] = {
        {"mtl", &props, NO_ACCESS, 0, "props.mtl"},
        {"mtl over the access", &props, EMPTY_ARCHIVE, 0, "props.mtl"},
        {"the access", nullptr, SAME_FILES, 0, "walls.mtl"},
        {"neither", nullptr, NO_ACCESS, 0, nullptr},
        {"neither, optional", nullptr, NO_ACCESS, VYR_LOAD_MTL_OPTIONAL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::map<std::string, std::string> files = {{"m.obj", obj}};
        // The disk copy always has the name the OBJ text asks for, but it may hold the text of
        // props.mtl. That gives the disk read the same library that the memory read gets through
        // mtl.
        if (c.onDisk)
            files["walls.mtl"] = kScene.at(c.onDisk);
        Archive archive = archiveOnDisk(dir, files);
        // With nothing in the archive, a library asked for through the access would be missing.
        // The case can match the disk only if mtl is used in its place.
        if (c.access == EMPTY_ARCHIVE)
            archive.files.clear();
        const std::string path = dir.path() + "/m.obj";
        VyrLoadFailure diskFailure, memoryFailure;
        VyrLoadOptions options = vyrDefaultLoadOptions();
        options.flags = c.flags;
        options.failure = &diskFailure;
        // Read before the access is set, and with a failure field of its own, so both kinds can be
        // compared afterwards.
        const Read disk = readWith(path, options);
        const VyrFileAccess access = archive.access();
        options.access = c.access != NO_ACCESS ? &access : nullptr;
        options.failure = &memoryFailure;
        Read memory;
        options.messagehandler = keepLine;
        options.messageuser = &memory.messages;
        char* error = nullptr;
        // The disk file's path is given as the name of the text, so the library is sought in the
        // same folder and the lines that name a path come out the same.
        VyrModel* model = vyrLoadOBJFromMemoryWith(path.c_str(), obj.data(), obj.size(), c.mtl ? c.mtl->data() : nullptr,
                                                   c.mtl ? c.mtl->size() : 0, &options, &error);
        memory.outcome = model ? vyrfuzz::describeModel(model) : "error: " + std::string(error ? error : "(null)");
        if (model)
            vyrFreeModel(model);
        std::free(error);
        EXPECT_EQ(memory, disk);
        EXPECT_EQ(memoryFailure, diskFailure);
        // The text itself is never read through the access.
        EXPECT_EQ(std::count(archive.opened.begin(), archive.opened.end(), path), 0);
    }
}

// ---- Saving ----

TEST(SaveOptions, TheCallsHandlersGetTheWritersWarningsAndProgress)
{
    TempDir dir;
    char* error;
    const char obj[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    VyrModel* model = vyrLoadOBJFromMemory("m.obj", obj, sizeof obj - 1, nullptr, 0, 0, &error);
    ASSERT_NE(model, nullptr);
    // Comes after the model is loaded, so that read's progress is not in the count.
    ProcessWideHandlers processWide;
    // Saved, and failing to be saved: both warn first and end their progress.
    const std::string targets[] = {dir.path() + "/out.obj", dir.path() + "/no/such/dir/out.obj"};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        std::vector<std::string> lines;
        std::vector<ProgressCall> calls;
        VyrSaveOptions options = vyrDefaultSaveOptions();
        options.messagehandler = keepLine;
        options.messageuser = &lines;
        options.progresshandler = keepProgress;
        options.progressuser = &calls;
        bool saved = false;
        std::string printed = vyrtest::captureStdout(
            [&] { saved = vyrSaveOBJWith(model, target.c_str(), VYR_SMOOTH_NORMALS | VYR_TEXCOORDS, &options, &error); });
        // Only the first target can be written; the second lies in folders that do not exist. The
        // addresses are compared to tell which turn this is.
        EXPECT_EQ(saved, &target == &targets[0]);
        EXPECT_EQ(saved, error == nullptr);
        std::free(error);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "vyrWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
                             "vyrWriteOBJ() warning: texture coordinate output requested with no texture "
                             "coordinates defined.\n"}));
        // Holds for the failed save too: its progress must also run from 0 to 1 and not stop
        // short.
        expectOneStep(calls, "vyrWriteOBJ");
    }
    EXPECT_EQ(processWideCalls, 0);
    // Without options the process-wide handlers get them.
    EXPECT_TRUE(vyrSaveOBJWith(model, targets[0].c_str(), VYR_SMOOTH_NORMALS, nullptr, &error)) << error;
    std::free(error);
    // One warning, about the normals, and at least the first and last progress calls make 3.
    EXPECT_GE(processWideCalls, 3);
    vyrFreeModel(model);
}

} // namespace

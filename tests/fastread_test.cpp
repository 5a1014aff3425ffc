// The fast path and the threads against the exact rules alone: the same model, field for field and
// bit for bit, the same notices, the same message and status, for every thread count, chunk size
// and window, on the fixtures, every kept regression input and generated files.
#include "base.h"
#include "files.h"
#include "readobj.h"
#include "scan.h"
#include "testhooks.h"
#include "threads.h"
#include "support.h"
#include "../fuzz/fuzz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// What a read gives: notices, then the model as text or the message.
std::string outcome(const char* path, const vyr::Files& files, const vyr::ReadSettings& settings)
{
    vyr::Error error{};
    VyrModel* model = nullptr;
    std::string notices = vyrtest::captureStdout([&] { model = vyr::readObj(path, files, settings, &error); });
    EXPECT_EQ(model == nullptr, error.failed);
    std::string text = model ? vyrfuzz::describeModel(model) : "error: " + error.message;
    if (model)
        vyrFreeModel(model);
    return "notices: " + notices + text;
}

// Thread counts, chunk sizes (tiny ones cut every line into many chunks) and windows.
const unsigned kThreads[] = {1, 2, 3, 8};
const size_t kChunkSizes[] = {1, 3, 16, 61, 4096};
const size_t kWindows[] = {1, 7, 64, vyr::kBlockSize};

// A text in a heap block of its own size, as a caller's buffer is: a read past its end is then one
// past the block, which the sanitizers see, where a std::string's terminating zero would hide it.
struct ExactBlock {
    std::vector<char> bytes; // made from a range, so of its exact size
    vyr::MemoryFile memory;
    explicit ExactBlock(const std::string& text)
        : bytes(text.begin(), text.end()), memory{bytes.empty() ? "" : bytes.data(), bytes.size()}
    {
    }
};

// The OBJ text and, when there is one, the library every mtllib line opens, in blocks of their own.
struct ExactInput {
    ExactBlock obj, mtl;
    VyrFileAccess libraries;
    vyr::Files files;
    ExactInput(const std::string& objText, const std::string* mtlText)
        : obj(objText), mtl(mtlText ? *mtlText : std::string()),
          libraries(vyr::textAccess(mtlText ? &mtl.memory : nullptr)), files{&libraries, &obj.memory, false}
    {
    }
    ExactInput(const ExactInput&) = delete;
    ExactInput& operator=(const ExactInput&) = delete;
};

// Every setting reads as the exact rules do through the library's window.
void expectAlike(const std::string& obj, const std::string* mtl, const size_t* windows = kWindows,
                 size_t windowCount = sizeof kWindows / sizeof kWindows[0])
{
    const ExactInput input(obj, mtl);
    const vyr::Files& files = input.files;
    const std::string exact = outcome("dir/m.obj", files, {vyr::kBlockSize, true, 1, 0});
    for (size_t w = 0; w < windowCount; w++) {
        SCOPED_TRACE("window " + std::to_string(windows[w]));
        EXPECT_EQ(outcome("dir/m.obj", files, {windows[w], false, 1, 0}), exact) << "one thread";
        EXPECT_EQ(outcome("dir/m.obj", files, {windows[w], false, 1, 0, false}), exact) << "two passes";
        for (unsigned threads : kThreads)
            for (size_t chunkSize : kChunkSizes)
                EXPECT_EQ(outcome("dir/m.obj", files, {windows[w], false, threads, chunkSize}), exact)
                    << threads << " threads, chunks of " << chunkSize;
    }
}

// Whether one thread reads obj in one pass, without falling back to the two passes.
bool readInOnePass(const std::string& obj, const std::string* mtl)
{
    const ExactInput input(obj, mtl);
    bool once = false;
    vyr::ReadSettings settings = {vyr::kBlockSize, false, 1, 0};
    settings.readInOnePass = &once;
    outcome("dir/m.obj", input.files, settings);
    return once;
}

std::vector<std::string> filesIn(const std::string& directory)
{
    std::vector<std::string> paths;
    if (DIR* dir = opendir(directory.c_str())) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                paths.push_back(directory + "/" + entry->d_name);
        closedir(dir);
    }
    return paths;
}

TEST(FastRead, FixturesReadAsTheExactRulesRead)
{
    const char* const fixtures[][2] = {
        {"cornell_box.obj", "cornell_box.mtl"}, {"rabbit.obj", "rabbit.mtl"}, {"groups.obj", nullptr},
        {"negative_indices.obj", nullptr},      {"wallhole.obj", nullptr},     {"toyplane.obj", nullptr},
        {"spot_quadrangulated.obj", nullptr},
    };
    const size_t windows[] = {61, vyr::kBlockSize};
    for (const auto& fixture : fixtures) {
        SCOPED_TRACE(fixture[0]);
        std::string obj = vyrtest::readFile(vyrtest::dataPath(std::string("fixtures/") + fixture[0]));
        std::string mtl = fixture[1] ? vyrtest::readFile(vyrtest::dataPath(std::string("fixtures/") + fixture[1])) : "";
        expectAlike(obj, fixture[1] ? &mtl : nullptr, windows, 2);
        // Its faces are continued over lines: a form only the two passes read.
        if (std::string(fixture[0]) != "wallhole.obj") {
            EXPECT_TRUE(readInOnePass(obj, fixture[1] ? &mtl : nullptr));
        }
    }
}

TEST(FastRead, RegressionInputsReadAsTheExactRulesRead)
{
    std::vector<std::string> inputs = filesIn(std::string(VYR_SOURCE_DIR) + "/fuzz/corpus/readobj");
    for (const std::string& path : filesIn(std::string(VYR_SOURCE_DIR) + "/fuzz/corpus/fastread"))
        inputs.push_back(path);
    for (const std::string& path : filesIn(std::string(VYR_SOURCE_DIR) + "/tests/data"))
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0)
            inputs.push_back(path);
    ASSERT_GT(inputs.size(), 20u);
    for (const std::string& path : inputs) {
        SCOPED_TRACE(path);
        std::string all = vyrtest::readFile(path);
        vyrfuzz::Input input = vyrfuzz::splitInput(reinterpret_cast<const uint8_t*>(all.data()), all.size());
        std::string obj(input.obj.data, input.obj.size);
        std::string mtl = input.hasMtl ? std::string(input.mtl.data, input.mtl.size) : "";
        expectAlike(obj, input.hasMtl ? &mtl : nullptr);
    }
}

// Lines of the forms the fast path reads, with negative corners, groups and materials, and now and
// then a line it must leave to the exact rules.
std::string generatedFile(std::mt19937* random)
{
    auto below = [&](int n) { return static_cast<int>((*random)() % static_cast<unsigned>(n)); };
    auto pick = [&](std::initializer_list<const char*> list) { return std::string(list.begin()[below(int(list.size()))]); };
    auto number = [&] {
        char text[32];
        // Half of them below 10, the form of nearly every coordinate.
        std::snprintf(text, sizeof text, "%f", (below(200000) - 100000) / (below(2) == 0 ? 997.0 : 9970.0));
        return std::string(text);
    };
    int entries[3] = {0, 0, 0};
    auto index = [&](int place) {
        int count = std::max(entries[place], 1);
        int n = 1 + below(count);
        return std::to_string(below(3) == 0 ? n - count - 1 : n); // relative ones count back
    };
    const char* const forms[] = {"v", "v/t", "v/t/n", "v//n"};
    std::string text;
    int lines = 20 + below(120);
    for (int i = 0; i < lines; i++) {
        int kind = below(100);
        std::string end = below(10) == 0 ? "\r\n" : "\n";
        if (kind < 15) {
            // Mostly one space apart and nothing after, now and then another blank between, blanks,
            // a colour or a digit more after the last number.
            auto apart = [&] { return below(12) == 0 ? pick({"  ", "\t", " \t"}) : std::string(" "); };
            std::string after = below(6) == 0 ? pick({" ", "\t", " 0.500000 0.250000 1.000000", "7", " # note"}) : "";
            text += "v " + number() + apart() + number() + apart() + number() + after + end;
            entries[0]++;
        } else if (kind < 25) {
            text += "vt " + number() + " " + number() + (below(4) == 0 ? " 0.0" : "") + end;
            entries[1]++;
        } else if (kind < 35) {
            text += "vn " + number() + "\t" + number() + " " + number() + end;
            entries[2]++;
        } else if (kind < 70) {
            std::string form = forms[below(4)];
            int corners = 3 + below(3);
            text += "f";
            for (int c = 0; c < corners; c++) {
                text += below(8) == 0 ? "  " : " ";
                text += index(0);
                if (form == "v/t" || form == "v/t/n")
                    text += "/" + index(1);
                if (form == "v//n")
                    text += "//" + index(2);
                else if (form == "v/t/n")
                    text += "/" + index(2);
            }
            text += end;
        } else if (kind < 76) {
            text += pick({"g a", "g b", "g a b", "g", "g default"}) + end;
        } else if (kind < 82) {
            text += pick({"usemtl red", "usemtl two words", "usemtl none", "mtllib m.mtl"}) + end;
        } else if (kind < 87) {
            text += pick({"# a comment", "s 1", "o thing", "", "   "}) + end;
        } else {
            // What the fast path leaves alone: continued lines, empty places after a slash, faces
            // of too few corners or with numbers on the next line, long lines and tokens, numbers
            // outside the short form, odd blanks, errors.
            text += pick({"f 1 2 \\\n 3 4\n", "f 1/ 2/ 3/\n", "f 1/1/ 2/2/ 3/3/\n", "f 1 2\n", "f 1 2 3\n4 5\n",
                          "v 1 2\n", "v 1 2 3 4 5 6\n", "v 1e 2 3\n", "v 123456789012345678901234 0 0\n",
                          "f 1\v2 3\n", "f 1 2 3\f\n", "vt 1 2 usemtl red\n", "f 99999 1 1\n", "f 0 1 1\n",
                          "f -99 1 1\n", "v\t1\t2\t3\\\n", "g \\\n", "#\\\n"}) +
                    (below(20) == 0 ? std::string(130 + below(20), 'x') + "\n" : "");
            if (below(40) == 0)
                text += "vp 1 2\n";
        }
    }
    if (below(4) == 0 && !text.empty())
        text.pop_back();
    return text;
}

const char kMtl[] = "newmtl red\nKd 1 0 0\nnewmtl two words\nKd 0 0 1\n";

TEST(FastRead, GeneratedFilesReadAsTheExactRulesRead)
{
    std::mt19937 random(20261223);
    const std::string mtl = kMtl;
    const size_t windows[] = {3, 64, vyr::kBlockSize};
    for (int i = 0; i < 120; i++) {
        std::string obj = generatedFile(&random);
        SCOPED_TRACE("input " + std::to_string(i) + ":\n" + obj);
        expectAlike(obj, i % 7 == 6 ? nullptr : &mtl, windows, 3);
        if (HasFailure())
            return;
    }
}

// The one pass checks corner numbers against the totals only at its end, and leaves to the two
// passes whatever its arrays cannot show to read alike; either way the model is the exact rules'.
TEST(FastRead, OnePassTakesWellFormedFilesAndLeavesTheRest)
{
    const struct {
        const char* obj;
        bool once;
    } cases[] = {
        {"v 0 0 0\nf 1 2 3\nv 1 0 0\nv 0 1 0\n", true},           // numbers of later vertices
        {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", false},                    // out of range at the end
        {"v 0 0 0\nf -2 1 1\n", false},                             // before the first
        {"v 0 0 0\nf 0 1 1\n", false},
        {"v 0 0 0\nf 1/1 1/1 1/1\n", false},                        // no array for the place
        {"v 0 0 0\nvt 0 0\nf 1/1 1/1 1/-1\nvt 1 1\nf 1/2 1/1 1/2\n", true},
        {"v 0 0 0\nf 1 1 1", true},                                  // the last line without its end
        {"v 0 0 0\nf 1 1 1\nv 1 1 1", true},
        {"v 0 0 0\nf 1 1 1\n# the end\r", true},
        {"v 0 0 0\nf 1 1 1\ng a", false},                           // a name loses its last byte
        {"v 0 0 0\nf 1 1 1\nv 1e-50 1 1", false},
        {"v 0 0 0\nf 1 1 1\n  \n\t", true},
        {"usemtl red\nmtllib m.mtl\nv 0 0 0\ng a\nf 1 1 1\ng b\nusemtl nothing\nf 1 1 1\ng a\nf 1 1 1\n", true},
        {"mtllib missing.mtl\nv 0 0 0\nf 1 1 1\n", true},            // its error, given at the end
        {"v 0 0 0\nv 1e-50 2e50 3\nvt 4.5E1 0\nf 1 2 2\n", true},       // numbers of the exact rules
        {"v 0 0 0\nv 1e-50 2\n3\nf 1 1 1\n", false},                   // ... read on into the next line
        {"v 0 0 0\nv 1e-50 2 3 f\nf 1 1 1\n", false},
        {"v 0 0 0\nv 1e-50 2 3 4 5\nf 1 1 1\n", true},              // a colour cut short by the line end
        {"v 0 0 0\nv 1e-50 2 3 4 x 5\nf 1 1 1\n", true},            // ... by a word: the line's rest skipped
        {"v 0 0 0\nvt 1e-50 2 3\nf 1 1 1\n", false},                // a number past the entry's
        {"v 0 0 0\nvn 0 0 1\n# a comment\ns 1\no thing\nf 1//1 1//1 1//-1\n", true},
        {"v 0 0 0\nf 1 1 1\nf 1 1 1 \\\n1\n", false},             // a continued line
    };
    const std::string mtl = kMtl;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.obj);
        expectAlike(c.obj, &mtl);
        EXPECT_EQ(readInOnePass(c.obj, &mtl), c.once);
    }
}

// Faces with room after them in the window, where the one pass reads plain faces without looking
// for their line end first: those it must take, and those it must leave to the rules that read
// any face, also after it has stored some of their triangles.
TEST(FastRead, FacesWithRoomAfterThemReadAsTheExactRulesRead)
{
    std::string start;
    for (int i = 0; i < 12; i++)
        start += "v 0 0 0\nvt 0 0\nvn 0 0 1\n";
    const std::string room = "# " + std::string(60, 'x') + "\nf 1 2 3\n";
    const struct {
        const char* face;
        bool once; // the one pass keeps the file
    } cases[] = {
        {"f 1/1/1 2/2/2 3/3/3\n", true},
        {"f 1/2/3 10/11/12 4/4/4 5/5/5 6/6/6 7/7/7\n", true}, // numbers of other lengths; a fan
        {"f 1 2 3\r\n", true},
        {"f 1//1 2//2 3//3\n", true},
        {"f 1/1 2/2 3/3\n", true},
        {"f -1/-1/-1 -2/-2/-2 -3/-3/-3\n", true},
        {"f 1/1/1 2/2/2 3/3/3 \n", true},   // a blank before the line end
        {"f 1  2 3\n", true},
        {"f\t1 2 3\n", true},
        {"f 1 2\n", false},                   // too few corners
        {"f 1 2 3\n4 5\n", false},           // numbers on the next line belong to the face
        {"f 1/1/1 2/2/2 3/3/3 4/4\n", false}, // a corner of another form, after a triangle
        {"f 1/1/1 2/2/2 3/3/3 0/1/1\n", false},
        {"f 1/1/1 2/2/2 3/3/3 4/4/4\\\n 5/5/5\n", false},
        {"f 1/1/1 2/2/2 12345678/1/1\n", false}, // out of range at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        const std::string obj = start + c.face + room;
        expectAlike(obj, nullptr);
        EXPECT_EQ(readInOnePass(obj, nullptr), c.once);
    }
    // More corners than a face on the fast path has.
    std::string many = "f";
    for (int k = 0; k < 70; k++)
        many += " " + std::to_string(1 + k % 12);
    expectAlike(start + many + "\n" + room, nullptr);
}

// Vertex lines of the form nearly every file writes ("%f" below 10, one space apart) and lines
// that differ from it a little, each with room after it in the window.
TEST(FastRead, VertexLinesNearTheCommonFormReadAsTheExactRulesRead)
{
    const std::string room = "f 1 2 3\n# " + std::string(60, 'x') + "\nv 0 0 0\nv 0 0 0\n";
    const char* const lines[] = {
        "v 1.500000 -2.250000 0.000000\n",
        "v -9.999999 9.999999 -0.000000\r\n",
        "v 1.500000 -2.250000 0.000000 0.500000 0.250000 1.000000\n", // a colour
        "v 1.500000 -2.250000 0.000000 \n",                           // a blank before the line end
        "v 1.500000 -2.250000 0.000000 # note\n",
        "v 1.500000  -2.250000 0.000000\n",
        "v 1.500000\t-2.250000 0.000000\n",
        "v\t1.500000 -2.250000 0.000000\n",
        "v 1.500000 -2.250000 0.0000001\n", // a seventh decimal
        "v 1.500000 -2.250000 0.000000e1\n",
        "v 1.500000 -2.250000 10.000000\n",
        "v 1.500000 -2.250000\n", // too few numbers
        "v 1.500000 -2.250000 0.000000 1.000000\n", // a fourth number, no colour
        "v 1.500000 -2.250000 0.000000\\\n 1.000000\n",
        "vn 1.500000 -2.250000 0.000000\n",
        "vn 1.500000 -2.250000 0.000000 1.000000\n",
        "vn 1.500000 -2.250000\n",
        "vt 0.500000 0.250000\r\n",
        "vt 0.500000 0.250000 0.000000\n", // a third number
        "vt 0.500000\n",
        "vt\t0.500000 0.250000\n",
        "vx 0.500000 0.250000 1.000000\n",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        expectAlike(line + room, nullptr);
    }
}

// A v/t/n corner is read from where its numbers would start were they all as long as its first:
// one with a fourth number that lines the slashes up so ("100/1/1/1", the second word read as
// "1/1") must still be read as the exact rules read it, also where that misread word would name
// an entry. Enough texture coordinates are made for it to.
TEST(FastRead, CornersWithMoreNumbersThanTheirFormReadAsTheExactRulesRead)
{
    std::string obj;
    for (int i = 0; i < 100; i++)
        obj += "v 0 0 0\n";
    for (int i = 0; i < 3000; i++)
        obj += "vt 0 0\n";
    obj += "vn 0 0 1\n";
    // Also corners whose numbers are as long as the first's but whose slashes are not where an even
    // corner has them.
    for (const char* face : {"f 100/1/1/1 1/1/1 1/1/1\n", "f 1/1/1 100/1/1/1 1/1/1\n", "f 1/1/1 1/1/1 10/1/1/1/1\n",
                             "f 1/1/1 2/2 3 1/1/1\n", "f 1/1/1 2 2/3 1/1/1\n"})
        expectAlike(obj + face + "f 1/1/1 2/2/1 3/3/1\n", nullptr, kWindows + 2, 1);
}

// The first error in file order wins, with its line, also when a later chunk's thread finds its
// own error first; and a chunk border at every byte of the input changes nothing.
TEST(FastRead, ErrorsAtEveryChunkBorderReadAsTheExactRulesRead)
{
    const std::string cases[] = {
        "v 0 0 0\nv 1 1 1\nf 1 2 1\nf 1 2 3\nf 1 2 1\nf 5 5 5\n",
        "v 0 0 0\nf 1 1 1\nvp 1\nf 1 1 1\nvq 2\n",
        "v 0 0 0\nvt 0 0\nf 1/1 1/1 1/-2\nv 1 1 1\nf -1/1 -2/1 -3/1\n",
        "mtllib m.mtl\nv 0 0 0\ng a\nusemtl red\nf 1 1 1\nmtllib missing.mtl\ng b\nusemtl nothing\nf 1 1 1\n",
        "v 0 0 0\nv 1 1 1\nf 1 2 1\n2 1\nf 1 2 \\\n1 2\nf 1/ 2/ 1/\nf 1 2 3\n",
        // The face reads on into the next line, whose rest the counting pass then takes as a token.
        "v 0 0 0\nf 1 1 1\n1 vx\n",
        "v 0 0 0\ng a\nf 1 1\n1 1 g b\nf 1 1 1\n",
    };
    const std::string mtl = kMtl;
    for (const std::string& obj : cases) {
        SCOPED_TRACE(obj);
        const ExactInput input(obj, &mtl);
        const vyr::Files& files = input.files;
        const std::string exact = outcome("dir/m.obj", files, {vyr::kBlockSize, true, 1, 0});
        for (size_t chunkSize = 1; chunkSize <= obj.size(); chunkSize++)
            for (unsigned threads : {2u, 8u})
                EXPECT_EQ(outcome("dir/m.obj", files, {vyr::kBlockSize, false, threads, chunkSize}), exact)
                    << threads << " threads, chunks of " << chunkSize;
    }
}

// A thread order for chunkMarkHook: the first chunk is marked filled only once every other chunk
// is; firstMarkedLast tells that it was, and not after waiting for them in vain.
std::mutex markLock;
std::condition_variable markChanged;
size_t othersMarked;
bool firstMarkedLast;

void markFirstChunkLast(size_t chunk, size_t chunks, bool marked)
{
    std::unique_lock<std::mutex> hold(markLock);
    if (chunk > 0 && marked) {
        othersMarked++;
        markChanged.notify_all();
    } else if (chunk == 0 && !marked) {
        firstMarkedLast = markChanged.wait_for(hold, std::chrono::seconds(30), [&] { return othersMarked + 1 == chunks; });
    }
}

// A concave face in the first chunk names vertices of later chunks, one of them on a line that the
// exact rules read, which ends its chunk's fill on threads: that chunk is filled again on one
// thread, with every chunk after it, so the vertices from it on count as stored only then, also
// for the first chunk's faces when that chunk is the last to be marked filled.
TEST(FastRead, FacesOfVerticesInAChunkFilledAgainReadAsTheExactRulesRead)
{
    // An L whose fan from its first corner does not lie inside it.
    const std::string obj = "f 1 2 3 4 5 6\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0 0.5 0.5\nv 0 0 0\nv 2 0 0\n";
    const ExactInput input(obj, nullptr);
    const std::string exact = outcome("dir/m.obj", input.files, {vyr::kBlockSize, true, 1, 0});
    vyr::chunkMarkHook = markFirstChunkLast;
    for (unsigned threads : {2u, 3u, 8u})
        for (size_t chunkSize : {size_t{1}, size_t{14}, size_t{30}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, chunks of " + std::to_string(chunkSize));
            othersMarked = 0;
            firstMarkedLast = false;
            EXPECT_EQ(outcome("dir/m.obj", input.files, {vyr::kBlockSize, false, threads, chunkSize}), exact);
            EXPECT_TRUE(firstMarkedLast);
        }
    vyr::chunkMarkHook = nullptr;
}

// Files on disk: each thread opens the file again and reads its chunks from their offsets, after
// the byte order mark.
TEST(FastRead, FilesOnDiskReadAsTheExactRulesRead)
{
    vyrtest::TempDir dir;
    std::mt19937 random(7);
    std::string obj = "\xef\xbb\xbfmtllib m.mtl\n";
    for (int i = 0; i < 8; i++)
        obj += generatedFile(&random) + "\n";
    std::string path = dir.write("m.obj", obj);
    dir.write("m.mtl", kMtl);
    const vyr::Files files{};
    const std::string exact = outcome(path.c_str(), files, {vyr::kBlockSize, true, 1, 0});
    for (unsigned threads : kThreads)
        for (size_t chunkSize : {size_t{5}, size_t{97}, size_t{0}})
            for (size_t window : {size_t{7}, vyr::kBlockSize})
                EXPECT_EQ(outcome(path.c_str(), files, {window, false, threads, chunkSize}), exact)
                    << threads << " threads, chunks of " << chunkSize << ", window " << window;
}

struct ProgressCall {
    double done;
    std::thread::id thread;
};

void keepProgress(const char*, double done, void* user)
{
    static_cast<std::vector<ProgressCall>*>(user)->push_back({done, std::this_thread::get_id()});
}

TEST(FastRead, ProgressRisesFromZeroToOneOnThreads)
{
    std::string obj;
    for (int i = 1; i <= 40000; i++)
        obj += "v 0.5 1.5 2.5\n";
    for (int i = 3; i <= 40000; i++)
        obj += "f " + std::to_string(i) + " " + std::to_string(i - 1) + " " + std::to_string(i - 2) + "\n";
    const vyr::MemoryFile text = {obj.data(), obj.size()};
    const vyr::Files files = {nullptr, &text, false};
    std::vector<ProgressCall> calls;
    vyrSetProgressHandler(keepProgress, &calls);
    vyr::Error error{};
    VyrModel* model = vyr::readObj("m.obj", files, {vyr::kBlockSize, false, 4, 64 * 1024}, &error);
    vyrSetProgressHandler(nullptr, nullptr);
    ASSERT_NE(model, nullptr) << error.message;
    EXPECT_EQ(model->trianglecount, 39998u);
    vyrFreeModel(model);
    // How many calls come between the first and the last depends on how the chunks fall to the
    // threads; all of them come from the calling thread.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_LE(calls.size(), 300u);
    EXPECT_EQ(calls.front().done, 0.0);
    EXPECT_EQ(calls.back().done, 1.0);
    for (size_t i = 1; i < calls.size(); i++)
        EXPECT_GE(calls[i].done, calls[i - 1].done);
    for (const ProgressCall& call : calls)
        EXPECT_EQ(call.thread, std::this_thread::get_id());
}

TEST(FastRead, VyrThreadsSetsTheThreadCount)
{
    // A count asked for in the settings wins; VYR_THREADS is taken when it is digits of a positive number.
    const struct {
        const char* setting; // null: unset
        unsigned requested;
        bool cores;          // the machine's cores
        unsigned expected;
    } cases[] = {
        {"3", 0, false, 3}, {"1", 0, false, 1}, {"3", 5, false, 5}, {"0", 0, true, 0},
        {"x", 0, true, 0},  {"2x", 0, true, 0}, {nullptr, 0, true, 0}, {"100000", 0, false, vyr::kMaxReaderThreads},
        {"-1", 0, true, 0}, {"+3", 0, true, 0}, {" 3", 0, true, 0}, {"", 0, true, 0},
    };
    const char* saved = std::getenv("VYR_THREADS");
    std::string kept = saved ? saved : "";
    unsetenv("VYR_THREADS");
    const unsigned cores = vyr::readerThreads(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        if (c.setting)
            setenv("VYR_THREADS", c.setting, 1);
        else
            unsetenv("VYR_THREADS");
        EXPECT_EQ(vyr::readerThreads(c.requested), c.cores ? cores : c.expected);
    }
    if (saved)
        setenv("VYR_THREADS", kept.c_str(), 1);
    else
        unsetenv("VYR_THREADS");
}

} // namespace

// Bad input of every kind through the public reader, each in a child process. Each case must either
// end with status 1 and one message line from the function named in the table, or load a model that
// the whole library then takes through fitting, normals, texture coordinates, welding, writing and
// reading back (fuzz/pipeline.h), without a crash, an overrun or a leak.
#include "../fuzz/pipeline.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VYR_CHECK_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYR_CHECK_LEAKS 1
#endif
#endif
#ifdef VYR_CHECK_LEAKS
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace std::string_literals;

const char* const kLoads = nullptr;

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

std::string repeat(const std::string& text, size_t times)
{
    std::string result;
    for (size_t i = 0; i < times; i++)
        result += text;
    return result;
}

// Bytes of every value but the few that begin a keyword, spread by a fixed generator.
std::string binaryJunk()
{
    std::string junk;
    uint32_t state = 12345;
    while (junk.size() < 4096) {
        state = state * 1103515245u + 12345u;
        char c = static_cast<char>(state >> 16);
        if (!std::strchr("vfgmu", c))
            junk += c;
    }
    return junk;
}

struct BadInput {
    const char* what;
    std::string obj;     // model.obj, beside a directory sub/
    std::string mtl;     // m.mtl beside it, written when not empty
    const char* failure; // kLoads, or the function whose one message line ends the process
};

const std::vector<BadInput>& badInputs()
{
    static const std::vector<BadInput> cases = {
        // Corner numbers.
        {"index 0", kTriangle + "f 0 1 2\n", "", "vyrReadOBJ()"},
        {"index past the vertex count", kTriangle + "f 1 2 4\n", "", "vyrReadOBJ()"},
        {"texture index past its count", kTriangle + "vt 0 0\nf 1/1 2/1 3/2\n", "", "vyrReadOBJ()"},
        {"normal index past its count", kTriangle + "vn 0 0 1\nf 1//1 2//2 3//1\n", "", "vyrReadOBJ()"},
        {"index past INT_MAX", kTriangle + "f 1 2 2147483648\n", "", "vyrReadOBJ()"},
        {"index that wraps to 1 in 32 bits", kTriangle + "f 1 2 4294967297\n", "", "vyrReadOBJ()"},
        {"index of 300 digits", kTriangle + "f 1 2 " + std::string(300, '9') + "\n", "", "vyrReadOBJ()"},
        {"negative index past the start", kTriangle + "f -1 -2 -4\n", "", "vyrReadOBJ()"},
        {"negative index of 300 digits", kTriangle + "f -1 -2 -" + std::string(300, '9') + "\n", "", "vyrReadOBJ()"},
        {"relative indices", kTriangle + "f -3 -2 -1\nv 1 1 0\nf -3 -2 -1\n", "", kLoads},
        {"index of a kind without an array", kTriangle + "f 1/7/7 2/7/7 3/7/7\n", "", kLoads},
        {"index with 300 leading zeros", kTriangle + "f 1 " + std::string(300, '0') + "2 3\n", "", kLoads},
        // Faces of few or many corners.
        {"face of no corner", kTriangle + "f\n", "", "vyrReadOBJ()"},
        {"face of no corner at the end", kTriangle + "f", "", "vyrReadOBJ()"},
        {"face of no corner before a face", kTriangle + "f\nf 1 2 3\n", "", "vyrReadOBJ()"},
        {"face of one corner", kTriangle + "f 1\n", "", kLoads},
        {"face of two corners", kTriangle + "f 1 2\n", "", kLoads},
        {"face of 3000 corners", kTriangle + "f" + repeat(" 1 2 3", 1000) + "\n", "", kLoads},
        // Long lines, tokens and numbers.
        {"comment of 5000 characters", "#" + std::string(5000, 'c') + "\n" + kTriangle + "f 1 2 3\n", "", kLoads},
        {"comment whose cut-off rest is vp", "# " + std::string(126, 'c') + "vp\n" + kTriangle, "", "vyrFirstPass()"},
        {"group name of 5000 characters", kTriangle + "g " + std::string(5000, 'n') + "\nf 1 2 3\n", "", kLoads},
        {"token of 5000 characters", kTriangle + std::string(5000, 'x') + " 1\nf 1 2 3\n", "", kLoads},
        {"normal keyword of 5000 characters", kTriangle + "vn" + std::string(5000, 'n') + " 0 0 1\nf 1 2 3\n", "", kLoads},
        {"usemtl name of 5000 characters", "mtllib m.mtl\n" + kTriangle + "usemtl " + std::string(5000, 'r') + "\nf 1 2 3\n",
         "newmtl red\n", kLoads},
        {"mtllib name of 5000 characters", "mtllib " + std::string(5000, 'm') + "\n", "", "vyrReadMTL()"},
        {"coordinate of 400 digits", "v " + std::string(400, '7') + " 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "", kLoads},
        {"fraction of 400 digits", "v 0." + std::string(400, '0') + "1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "", kLoads},
        {"no final line end", kTriangle + "f 1 2 3", "", kLoads},
        {"group line without a line end", kTriangle + "f 1 2 3\ng", "", kLoads},
        // Keywords without arguments.
        {"g alone", kTriangle + "g\nf 1 2 3\ng\n", "", kLoads},
        {"usemtl alone", kTriangle + "usemtl\nf 1 2 3\n", "", kLoads},
        {"usemtl alone with materials", "mtllib m.mtl\nusemtl\n" + kTriangle + "f 1 2 3\n", "newmtl a\n", kLoads},
        {"mtllib alone", "mtllib\n" + kTriangle + "f 1 2 3\n", "", "vyrReadMTL()"},
        {"v alone", "v\n" + kTriangle + "f 1 2 3\n", "", kLoads},
        {"v alone at the end", kTriangle + "f 1 2 3\nv", "", kLoads},
        // Numbers out of the ordinary.
        {"nan and inf", kTriangle + "v nan inf -inf\nvn nan 0 1\nvt inf 0\nf 1/1/1 2/1/1 4/1/1\n", "", kLoads},
        {"1e999 and 1e-999", kTriangle + "v 1e999 -1e999 1e-999\nf 1 2 4\n", "", kLoads},
        {"1e999 in a material", "mtllib m.mtl\n" + kTriangle + "usemtl a\nf 1 2 3\n",
         "newmtl a\nKd 1e999 -1e999 nan\nNs 1e999\n", kLoads},
        // Bytes that are not text.
        {"vertical tabs and form feeds", "v\v0\v0\v0\nv\f1\f0\f0\nv 0 1 0\nf\v1\v2\f3\n", "", kLoads},
        {"NUL bytes", "v 0\0 0 0\nv 1 0 0\nv 0 1 0\ng a\0b\nf 1 2 3\n\0"s, "", kLoads},
        {"UTF-16 with a byte-order mark", "\xff\xfev\0 \0" "0\0 \0" "0\0 \0" "0\0\n\0"s, "", kLoads},
        {"binary junk", binaryJunk(), "", kLoads},
        // Material libraries.
        {"mtllib naming the OBJ file itself", "mtllib model.obj\n" + kTriangle + "usemtl x\nf 1 2 3\n", "", kLoads},
        {"mtllib naming a directory", "mtllib sub\n" + kTriangle + "f 1 2 3\n", "", "vyrReadMTL()"},
        {"mtllib naming its own directory", "mtllib .\n" + kTriangle + "f 1 2 3\n", "", "vyrReadMTL()"},
        {"mtllib repeated 5000 times", repeat("mtllib m.mtl\n", 5000) + kTriangle + "usemtl b\nf 1 2 3\n",
         "newmtl a\nnewmtl b\nKd 0 0 1\n", kLoads},
        // Words that only the filling pass reads as tokens, so that the passes count differently.
        {"vertices, normals and texture coordinates after numbers",
         kTriangle + "v 1 2 3 v 4 5 6\nv 1 2 3 vt 1 1\nvn 0 0 1 vn 0 0 1\nf 1 2 3\n", "", kLoads},
        {"a face after numbers", kTriangle + "v 0 0 0 f 1 2 3\nf 1 2 3\n", "", kLoads},
        {"a group after numbers", kTriangle + "v 0 0 0 g ghost\nf 1 2 3\n", "", kLoads},
        {"vp after numbers", kTriangle + "v 0 0 0 vp 1\nf 1 2 3\n", "", kLoads},
        {"a material name after numbers", "mtllib m.mtl\n" + kTriangle + "usemtl b\nf 1 2 3\n",
         "newmtl a\nKd 1 1 1 newmtl b\nNs 1 nx\n", kLoads},
    };
    return cases;
}

// Reads path in a child and, when it loads, runs the whole library on it with its output in
// directory; checks the outcome the case must have.
void expectOutcome(const std::string& path, const std::string& directory, const char* failure)
{
    vyrtest::ChildResult result = vyrtest::runInChild([&] {
        VyrModel* model = vyrReadOBJ(path.c_str());
        vyrfuzz::runPipeline(model, {90.0f, 0.01f, true, true, VYR_SMOOTH_NORMALS | VYR_TEXCOORDS | VYR_MATERIALS},
                             directory);
        vyrFreeModel(model);
#ifdef VYR_CHECK_LEAKS
        if (__lsan_do_recoverable_leak_check())
            std::_Exit(3);
#endif
    });
    ASSERT_TRUE(result.exited) << "killed by signal " << result.signal << "\n" << result.err;
    if (failure == kLoads) {
        EXPECT_EQ(result.status, 0) << result.err;
        return;
    }
    // One message and nothing else; the name it quotes may hold a line end of its own, as the
    // name of an mtllib line without a word does.
    const std::string output = result.out + result.err;
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(output.rfind(failure, 0), 0u) << output;
    EXPECT_EQ(output.find("\nvyr"), std::string::npos) << output;
    EXPECT_EQ(output.back(), '\n');
}

TEST(BadInput, EndsWithOneMessageOrLoadsAndSurvivesTheWholeLibrary)
{
    for (const BadInput& bad : badInputs()) {
        SCOPED_TRACE(bad.what);
        vyrtest::TempDir dir;
        std::string path = dir.write("model.obj", bad.obj);
        dir.write("sub/placeholder", "");
        if (!bad.mtl.empty())
            dir.write("m.mtl", bad.mtl);
        dir.write("out/placeholder", "");
        expectOutcome(path, dir.path() + "/out", bad.failure);
    }
}

// Inputs that the fuzzers or the table above once broke, kept as they were found.
TEST(BadInput, RegressionInputsStayFixed)
{
    const struct {
        const char* file;
        const char* failure;
    } regressions[] = {
        // The counting pass saw a material name inside a longer word: an entry without a name.
        {"regress-unnamed-material.obj", kLoads},
        // The f token itself was taken for the first corner, so every face began with vertex 0.
        {"regress-face-form-from-first-corner.obj", kLoads},
    };
    for (const auto& regression : regressions) {
        SCOPED_TRACE(regression.file);
        vyrtest::TempDir dir;
        expectOutcome(vyrtest::dataPath(regression.file), dir.path(), regression.failure);
    }
}

} // namespace

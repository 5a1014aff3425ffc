// Bad input of every kind through the public reader, each in a child process. Each case must either
// end with status 1 and one message line from the function named in the table, or load a model that
// the whole library then takes through fitting, normals, texture coordinates, welding, writing and
// reading back (fuzz/pipeline.h), without a crash, an overrun or a leak.
#include "../fuzz/pipeline.h"
#include "badinputs.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vyrtest::BadInput;
using vyrtest::kLoads;

// Reads path in a child and, when it loads, runs the whole library on it with its output in
// directory; checks the outcome the case must have.
void expectOutcome(const std::string& path, const std::string& directory, const char* failure)
{
    vyrtest::ChildResult result = vyrtest::runInChild([&] {
        VyrModel* model = vyrReadOBJ(path.c_str());
        vyrfuzz::runPipeline(model, {90.0f, 0.01f, true, true, VYR_SMOOTH_NORMALS | VYR_TEXCOORDS | VYR_MATERIALS},
                             directory);
        vyrFreeModel(model);
        if (vyrtest::leaksFound())
            std::_Exit(3);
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
    for (const BadInput& bad : vyrtest::badInputs()) {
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

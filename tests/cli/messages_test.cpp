// Repeated messages: a line the library repeats is printed once, when it first comes, and its count is
// said when the command is done with the file; a line that comes once prints as it always has.
#include "tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using clitest::runTool;
using vyrtest::ChildResult;

namespace {

// A triangle whose usemtl lines name materials in turn; m.mtl, beside it, defines "a" alone.
std::string usingMaterials(const std::vector<std::string>& names)
{
    // The three vertices come first, so "f 1 2 3" names the same triangle however many names
    // follow; an empty list gives a model without faces.
    std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // One usemtl line per entry, duplicates included, so a missing name given n times should bring
    // n identical messages.
    for (const std::string& name : names)
        obj += "usemtl " + name + "\nf 1 2 3\n";
    return obj;
}

std::string notFound(const std::string& material)
{
    return "vyrFindMaterial():  can't find material \"" + material + "\".\n";
}

const char* const kUnusedVertex = "vyrVertexNormals(): vertex w/o a triangle\n";

// The times include the showing above, and line brings its own newline: repeated(3, "abcd\n") ends
// in "above: abcd\n".
std::string repeated(int times, const std::string& line)
{
    return "vyr: " + std::to_string(times) + " times in all, shown once above: " + line;
}

class Messages : public ::testing::Test {
protected:
    void SetUp() override { dir.write("m.mtl", "newmtl a\nKd 1 0 0\n"); }
    std::string write(const std::string& name, const std::string& obj) const { return dir.write(name, obj); }
    std::string output() const { return dir.path() + "/out.obj"; }

    vyrtest::TempDir dir;
};

} // namespace

TEST_F(Messages, ARepeatedLineIsShownOnceThenCountedInTheOrderLinesFirstCame)
{
    // In the last case y comes three times, x twice and z once, so z gets no count, and y's count
    // precedes x's because y came first.
    const struct {
        const char* scenario;
        std::vector<std::string> materials;
        std::string err;
    } cases[] = {
        {"every material found: nothing said", {"a", "a"}, ""},
        {"once: printed as it always was", {"x"}, notFound("x")},
        {"five times: once, then the count", {"x", "x", "x", "x", "x"}, notFound("x") + repeated(5, notFound("x"))},
        {"two repeated and one single line, each shown where it first came, counts in that order",
         {"y", "a", "z", "x", "y", "x", "y"},
         notFound("y") + notFound("z") + notFound("x") + repeated(3, notFound("y")) + repeated(2, notFound("x"))},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.scenario);
        std::string input = write("model.obj", usingMaterials(test.materials));
        // Both commands must give the same text, as neither asks for normals and every vertex is
        // used.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"info", input}, std::vector<std::string>{"convert", input, output()}}) {
            SCOPED_TRACE(command.front());
            ChildResult run = runTool(command);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, test.err);
        }
    }
}

TEST_F(Messages, ConvertCountsOverTheWholeCommandFromReadingToNormals)
{
    std::string obj = usingMaterials({"x", "x"});
    // The faces use vertices 1 to 3 alone, so these five, numbered 4 to 8, each bring the unused
    // vertex message once normals are computed.
    for (int i = 0; i < 5; i++)
        obj += "v 9 9 " + std::to_string(i) + "\n";
    ChildResult run = runTool({"convert", write("unused.obj", obj), output(), "--normals", "60"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Both counts wait for the normals step; a tally closed after reading would put x's count
    // before the vertex message.
    EXPECT_EQ(run.err, notFound("x") + kUnusedVertex + repeated(2, notFound("x")) + repeated(5, kUnusedVertex));
}

TEST_F(Messages, InfoCountsEachFileOnItsOwn)
{
    std::string first = write("first.obj", usingMaterials({"x", "x", "x"}));
    std::string second = write("second.obj", usingMaterials({"x", "y", "x"}));
    ChildResult run = runTool({"info", first, second});
    EXPECT_EQ(run.status, 0) << run.err;
    // The first file's count comes before the second file's messages, and x is shown anew there
    // with a count of 2, not 5.
    EXPECT_EQ(run.err, notFound("x") + repeated(3, notFound("x")) + notFound("x") + notFound("y") +
                           repeated(2, notFound("x")));
}

TEST(MessageTally, RemembersLinesUpToItsBudgetAndPrintsTheRestEveryTime)
{
    // The budget counts characters with their newline: "abcd\n" and "efgh\n" take 5 each and fill
    // it, while the 23 of the long line are refused without using up room.
    MessageTally tally(10);
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(tally.firstTime("longer than the budget\n")) << "never fits, so never counted";
    EXPECT_TRUE(tally.firstTime("abcd\n"));
    EXPECT_TRUE(tally.firstTime("efgh\n")) << "fits the budget exactly";
    EXPECT_FALSE(tally.firstTime("abcd\n"));
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(tally.firstTime("ijk\n")) << "no room left, so never counted";
    EXPECT_FALSE(tally.firstTime("efgh\n"));
    EXPECT_FALSE(tally.firstTime("abcd\n"));
    // "abcd\n" was passed three times and "efgh\n" twice; lines that found no room are left out
    // although they were repeated too.
    EXPECT_EQ(tally.repeats(), (std::vector<std::string>{repeated(3, "abcd\n"), repeated(2, "efgh\n")}));
}

// The tool's conventions: a usage error is one line on standard error naming what is wrong and
// pointing to --help, with status 2, nothing on standard output and no file written; --help and
// --version print on standard output with status 0.
#include "tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

using clitest::fixture;
using clitest::runTool;
using vyrtest::ChildResult;

namespace {

struct UsageCase {
    std::vector<std::string> arguments; // OUT stands for a file in a fresh directory
    std::string named;                  // what the line must name
    std::string help;                   // the help it points to
};

// negative_indices.obj has normals and texture coordinates but no material library; the box below has
// neither normals nor texture coordinates.
const UsageCase kUsageCases[] = {
    {{}, "subcommand", "vyr --help"},
    {{"shine"}, "shine", "vyr --help"},
    {{"info"}, "FILE is required", "vyr info --help"},
    {{"info", "--colour", "BOX"}, "--colour", "vyr info --help"},
    {{"info", "-"}, "reads its file twice", "vyr info --help"},
    {{"convert", "-", "OUT"}, "reads its file twice", "vyr convert --help"},
    {{"convert", "BOX", "-"}, "'-'", "vyr convert --help"},
    {{"convert", "BOX"}, "OUT is required", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--scale", "big"}, "--scale", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--weld", "-1"}, "--weld", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--normals", "200"}, "--normals", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--planar", "--sphere"}, "--planar excludes --sphere", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--mode", "shiny"}, "shiny", "vyr convert --help"},
    // A prerequisite the model lacks names the option that gives it.
    {{"convert", "BOX", "OUT", "--sphere"}, "add --normals ANGLE", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--mode", "smooth"}, "add --normals ANGLE", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--mode", "flat"}, "add --facet-normals", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--mode", "texcoords"}, "add --planar or --sphere", "vyr convert --help"},
    {{"convert", "BOX", "OUT", "--mode", "materials"}, "no material library", "vyr convert --help"},
    {{"convert", "CUBE", "OUT", "--mode", "colors"}, "no material library", "vyr convert --help"},
    {{"render", "BOX"}, "--output is required", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "0x10"}, "WxH", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "8193x1"}, "each from 1 to 8192, not 8193x1", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "1x8193"}, "WxH", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "wide"}, "WxH", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "64x64x2"}, "WxH", "vyr render --help"},
    // An empty side, even between two x, is no side.
    {{"render", "BOX", "-o", "OUT", "--size", "5x"}, "not 5x", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "x5"}, "WxH", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "5xx5"}, "not 5xx5", "vyr render --help"},
    // Digits only: no sign, no space.
    {{"render", "BOX", "-o", "OUT", "--size", "-1x5"}, "WxH", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "+5x5"}, "WxH", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "5x 5"}, "WxH", "vyr render --help"},
    // A side that would wrap in 32 bits is too large, not 1.
    {{"render", "BOX", "-o", "OUT", "--size", "4294967297x1"}, "WxH", "vyr render --help"},
    {{"render", "BOX", "-o", "OUT", "--size", "1x99999999999999999999"}, "WxH", "vyr render --help"},
    {{"render", "BOX", "-o", "-"}, "'-'", "vyr render --help"},
};

std::vector<std::string> substitute(std::vector<std::string> arguments, const std::string& box,
                                    const std::string& output)
{
    for (std::string& argument : arguments) {
        if (argument == "BOX")
            argument = box;
        else if (argument == "CUBE")
            argument = fixture("negative_indices.obj");
        else if (argument == "OUT")
            argument = output;
    }
    return arguments;
}

} // namespace

TEST(Usage, AMistakeIsOneLineWithStatus2AndNothingWritten)
{
    vyrtest::TempDir dir;
    std::string box = dir.write("box.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    std::string output = dir.path() + "/out";
    for (const UsageCase& test : kUsageCases) {
        std::vector<std::string> arguments = substitute(test.arguments, box, output);
        std::string line;
        for (const std::string& argument : arguments)
            line += " " + argument;
        SCOPED_TRACE("vyr" + line);
        ChildResult run = runTool(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_NE(run.err.find(test.named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("'" + test.help + "'"), std::string::npos) << run.err;
        EXPECT_NE(access(output.c_str(), F_OK), 0) << "a file was written";
    }
}

TEST(Usage, HelpAndVersionGoToStandardOutput)
{
    const struct {
        std::vector<std::string> arguments;
        std::string shown;
    } cases[] = {
        {{"--help"}, "Usage: vyr [OPTIONS] SUBCOMMAND"},
        {{"info", "--help"}, "Usage: vyr info [OPTIONS] FILE..."},
        {{"convert", "--help"}, "Operations run in this order, whatever the order given:"},
        {{"render", "--help"}, "Usage: vyr render [OPTIONS] FILE"},
        {{"--version"}, "vyr " VYR_VERSION "\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.arguments[0] + (test.arguments.size() > 1 ? " " + test.arguments[1] : ""));
        ChildResult run = runTool(test.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find(test.shown), std::string::npos) << run.out;
    }
}

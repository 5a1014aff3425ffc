// The progress bar: on a real pseudo-terminal it appears only once a step has run for the delay,
// shows the percent, gives way to messages and is cleared when the step ends; the installed tool
// shows it for every step the library reports, on a terminal only and not with --quiet.
#include "tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

using clitest::PseudoTerminal;
using clitest::runTool;
using vyrtest::ChildResult;
using clitest::runToolOnTerminal;

namespace {

const char* const kClear = "\r\033[K";

struct TerminalFile {
    explicit TerminalFile(const PseudoTerminal& terminal) : file(fdopen(dup(terminal.slave()), "w")) {}
    ~TerminalFile() { std::fclose(file); }
    FILE* file;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A grid of n x n squares as triangles, large enough for every long step to report progress.
std::string grid(int n)
{
    std::ostringstream obj;
    for (int y = 0; y <= n; y++)
        for (int x = 0; x <= n; x++)
            obj << "v " << x << ' ' << y << ' ' << (x * y) % 7 << '\n';
    for (int y = 0; y < n; y++) {
        for (int x = 0; x < n; x++) {
            int a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 1, d = c + 1;
            obj << "f " << a << ' ' << b << ' ' << d << "\nf " << a << ' ' << d << ' ' << c << '\n';
        }
    }
    return obj.str();
}

// What the library reports progress for, seen through its own handler on the same work as the
// convert run below: the steps whose bar the tool can show.
std::set<std::string> reportingSteps(const std::string& input, const std::string& output)
{
    static std::set<std::string> steps;
    steps.clear();
    vyrSetProgressHandler(
        [](const char* step, double done, void*) {
            if (done > 0 && done < 1)
                steps.insert(step);
        },
        nullptr);
    char* error = nullptr;
    VyrModel* model = vyrLoadOBJ(input.c_str(), 0, &error);
    EXPECT_NE(model, nullptr) << error;
    vyrWeldVertices(model, 1e-6f);
    vyrComputeFacetNormals(model);
    vyrVertexNormals(model, 60);
    EXPECT_TRUE(vyrSaveOBJ(model, output.c_str(), VYR_SMOOTH_NORMALS, &error)) << error;
    vyrFreeModel(model);
    vyrSetProgressHandler(nullptr, nullptr);
    return steps;
}

const struct {
    const char* step;
    const char* label;
} kLabels[] = {
    {"vyrReadOBJ", "reading"},
    {"vyrWeldVertices", "welding"},
    {"vyrVertexNormals", "normals"},
    {"vyrWriteOBJ", "writing"},
};

} // namespace

TEST(ProgressBar, ShowsOnlyAfterTheDelayAndClearsWhenTheStepEnds)
{
    PseudoTerminal terminal;
    TerminalFile out(terminal);
    ProgressBar bar(out.file, 0.5);

    bar.update("vyrReadOBJ", 0);
    bar.update("vyrReadOBJ", 0.2);
    EXPECT_EQ(terminal.read(), "") << "shown before the delay";

    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    bar.update("vyrReadOBJ", 0.42);
    std::string shown = terminal.read();
    EXPECT_EQ(shown.rfind('\r', 0), 0u) << shown;
    EXPECT_TRUE(contains(shown, "reading")) << shown;
    EXPECT_TRUE(contains(shown, " 42%")) << shown;
    EXPECT_FALSE(contains(shown, "\n")) << "the bar must stay on its line";

    bar.update("vyrReadOBJ", 0.423);
    EXPECT_EQ(terminal.read(20), "") << "redrawn without a change of percent";

    // A message takes the line; the next update draws the bar again.
    bar.hide();
    EXPECT_EQ(terminal.read(), kClear);
    bar.update("vyrReadOBJ", 0.5);
    EXPECT_TRUE(contains(terminal.read(), " 50%"));

    bar.update("vyrReadOBJ", 1);
    EXPECT_EQ(terminal.read(), kClear);

    // A new step starts its own delay.
    bar.update("vyrWriteOBJ", 0);
    bar.update("vyrWriteOBJ", 0.9);
    bar.update("vyrWriteOBJ", 1);
    EXPECT_EQ(terminal.read(20), "") << "a quick step was shown";
}

// The installed tool on a model large enough that the library reports progress while reading,
// welding, smoothing and writing, with the delay lowered for the test (VYR_PROGRESS_DELAY).
class ToolProgress : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = dir.write("grid.obj", grid(300));
        output = dir.path() + "/out.obj";
        steps = reportingSteps(input, dir.path() + "/probe.obj");
        if (steps.empty())
            GTEST_SKIP() << "the library reports no progress for reading, welding, normals or writing yet";
    }

    std::vector<std::string> convert(bool quiet) const
    {
        std::vector<std::string> arguments{"convert", input, output, "--weld", "1e-6", "--normals", "60"};
        if (quiet)
            arguments.push_back("--quiet");
        return arguments;
    }

    vyrtest::TempDir dir;
    std::string input, output;
    std::set<std::string> steps;
    const std::vector<std::string> noDelay{"VYR_PROGRESS_DELAY=0"};
};

TEST_F(ToolProgress, OnATerminalEveryReportedStepShowsABarThatIsCleared)
{
    clitest::TerminalRun run = runToolOnTerminal(convert(false), noDelay);
    ASSERT_EQ(run.status, 0) << run.terminal;
    EXPECT_EQ(run.out, "");
    for (const auto& entry : kLabels) {
        if (steps.count(entry.step)) {
            SCOPED_TRACE(entry.step);
            EXPECT_TRUE(contains(run.terminal, std::string("\r") + entry.label)) << run.terminal;
            EXPECT_TRUE(contains(run.terminal, "%")) << run.terminal;
        }
    }
    EXPECT_TRUE(endsWith(run.terminal, kClear)) << "the last bar was left on the terminal";
}

TEST_F(ToolProgress, QuietOrThroughAPipeThereIsNoBar)
{
    clitest::TerminalRun quiet = runToolOnTerminal(convert(true), noDelay);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.terminal, "");

    ChildResult piped = runTool(convert(false), noDelay);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

namespace {

// The length of the progress bar at text[at] ("\r", a label, blanks, "[##  ]", blanks, a
// percentage), or 0 where there is none.
size_t barAt(const std::string& text, size_t at)
{
    size_t i = at;
    auto run = [&](auto accepts) {
        size_t from = i;
        while (i < text.size() && accepts(text[i]))
            i++;
        return i > from;
    };
    auto one = [&](char c) { return i < text.size() && text[i] == c ? (i++, true) : false; };
    bool bar = one('\r') && run([](char c) { return c >= 'a' && c <= 'z'; }) && run([](char c) { return c == ' '; }) &&
               one('[') && (run([](char c) { return c == '#' || c == ' '; }), one(']')) &&
               run([](char c) { return c == ' '; }) && run([](char c) { return c >= '0' && c <= '9'; }) && one('%');
    return bar ? i - at : 0;
}

// What a terminal showed, split: the bars, whether text followed a bar on its line, and the rest
// with the bars and their clearing ("\r\033[K") left out.
struct TerminalText {
    int bars = 0;
    bool textOverBar = false;
    std::string lines;
};

TerminalText splitBars(const std::string& terminal)
{
    const std::string clear = "\r\033[K";
    TerminalText text;
    for (size_t at = 0; at < terminal.size();) {
        if (size_t bar = barAt(terminal, at)) {
            text.bars++;
            at += bar;
            text.textOverBar = text.textOverBar || (at < terminal.size() && terminal[at] != '\r');
        } else if (terminal.compare(at, clear.size(), clear) == 0) {
            at += clear.size();
        } else {
            text.lines += terminal[at++];
        }
    }
    return text;
}

} // namespace

// Messages come while bars are shown: each line gives the bar way and prints whole, once, with its
// count at the end, as through a pipe; --quiet drops the bar alone.
TEST_F(ToolProgress, RepeatedMessagesPrintOnceBetweenBars)
{
    std::string obj = grid(300) + "usemtl x\nusemtl x\n";
    for (int i = 0; i < 50; i++)
        obj += "v 0 0 " + std::to_string(-1 - i) + "\n";
    input = dir.write("unused.obj", obj);
    std::vector<std::string> arguments = convert(false);
    ChildResult piped = runTool(arguments, noDelay);
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_NE(piped.err.find("vyr: 50 times in all"), std::string::npos) << piped.err;

    clitest::TerminalRun run = runToolOnTerminal(arguments, noDelay);
    ASSERT_EQ(run.status, 0) << run.terminal;
    TerminalText text = splitBars(run.terminal);
    EXPECT_TRUE(text.bars > 0) << "no bar shown: " << run.terminal;
    EXPECT_FALSE(text.textOverBar) << "a line printed over the bar: " << run.terminal;
    EXPECT_EQ(text.lines, piped.err);

    arguments.push_back("--quiet");
    clitest::TerminalRun quiet = runToolOnTerminal(arguments, noDelay);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.terminal, piped.err);
}

// Running the installed vyr as a user would: with arguments and environment, its output captured, or
// with standard error on a pseudo-terminal; and the fixtures it runs on.
#ifndef VYR_CLI_TOOL_H
#define VYR_CLI_TOOL_H

#include "session.h"
#include "support.h"

#include <string>
#include <vector>

namespace clitest {


// Path of a file in tests/data/fixtures.
std::string fixture(const std::string& name);

// Writes into dir a model with what lies beyond the base record: a vertex colour (a v line of six
// numbers), an l line of three corners (two segments), a p line of one, and its material library in
// mats/, whose materials give values beyond their colours and maps that name, from mats/, an image in
// tex/ (tex/brick.png), one only with slashes for its backslashes (tex/bump.png), a missing one
// (missing.png, in both materials) and an absolute one. Returns the OBJ file's path.
std::string writeMappedModel(const vyrtest::TempDir& dir);

// Runs the installed tool with arguments; environment holds NAME=VALUE entries added to the test's.
vyrtest::ChildResult runTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

// The tool run with standard error on a pseudo-terminal and standard output to a file.
struct TerminalRun {
    int status;
    std::string terminal; // everything written on the terminal
    std::string out;
};
TerminalRun runToolOnTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);

// A pseudo-terminal in raw mode, so that what the program writes arrives unchanged.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    int slave() const { return slave_; }
    void closeSlave();
    // What has arrived on the master side, waiting up to timeout milliseconds for the first byte.
    std::string read(int timeout = 100);
    // Everything until no process holds the slave side any more.
    std::string readToEnd();

private:
    int master_ = -1;
    int slave_ = -1;
};

// The model the library reads from path; a failure fails the test.
ModelPtr readBack(const std::string& path);

} // namespace clitest

#endif

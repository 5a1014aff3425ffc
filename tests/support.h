// Shared test helpers: real files in a temporary directory, and a forked child whose exit status and
// console output can be checked byte for byte.
#ifndef VYR_TEST_SUPPORT_H
#define VYR_TEST_SUPPORT_H

#include "vyr.h"

#include <functional>
#include <string>

namespace vyrtest {

// What a child process did: exited normally with status, or was killed by signal.
struct ChildResult {
    bool exited;
    int status;
    int signal;
    std::string out; // everything it wrote on standard output
    std::string err; // everything it wrote on standard error
};

// Runs body in a forked child with standard output and error captured; the child exits with 0 when
// body returns.
ChildResult runInChild(const std::function<void()>& body);

// Expects call, run in a child, to abort on the failed precondition named expression.
void expectAssertionFailure(const std::string& expression, const std::function<void()>& call);

// Runs body in this process and returns what it printed on standard output.
std::string captureStdout(const std::function<void()>& body);

// A fresh directory under the system's temporary directory, removed with its contents at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Writes content to name inside the directory (creating subdirectories) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);

// In a sanitizer build, whether memory is leaked at this point (reported on standard error); false
// in other builds, which cannot tell.
bool leaksFound();

// From here on, blocks allocated are not reported as leaks: for a child that ends the process in
// the middle of an operation, which leaves the operation's blocks behind by design.
void ignoreLeaksFromHere();

// Compiles a German locale (decimal comma) into dir, so that a test needs no locale installed
// system-wide, only the sources of Debian's locales package, and points LOCPATH at it. Returns its
// name, or null when it cannot be built.
const char* commaLocale(const TempDir& dir);

// Path of a file in tests/data (fixtures from outside the project are in tests/data/fixtures).
std::string dataPath(const std::string& name);

// A material as a caller that knows only the first five fields builds it: the others zero.
VyrMaterial firstFieldsMaterial(char* name, const float (&diffuse)[4], const float (&ambient)[4],
                                const float (&specular)[4], float shininess);

} // namespace vyrtest

#endif

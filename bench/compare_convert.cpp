// Converting a generated OBJ file to GLB with whole programs: the vyr tool beside gltfpack and
// obj2gltf, each started as its own process and timed from its start to its exit, its peak the
// converter's own resident size (wait4's maxrss). The programs are given by the environment
// (scripts/bench sets them); a row whose program is not given is left out. The count is the GLB's
// bytes, and the output is removed afterwards.
#include "compare.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The program named by the environment variable, or empty.
std::string program(const char* variable)
{
    const char* path = std::getenv(variable);
    return path ? path : "";
}

[[noreturn]] void runQuietly(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Their warnings (missing images of the generated materials) would land in the table.
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    close(quiet);
    execv(argv[0], argv.data());
    _exit(127);
}

StepResult convert(const std::vector<std::string>& arguments, const std::string& input, const std::string& output)
{
    std::fflush(nullptr);
    Stopwatch watch = startStep();
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0)
        runQuietly(arguments);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    StepResult result = finishStep(watch, fileBytes(input));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "\n%s failed on %s\n", arguments[0].c_str(), input.c_str());
        std::exit(1);
    }
    result.peakKiB = usage.ru_maxrss;
    result.count = uint64_t(fileBytes(output));
    std::remove(output.c_str());
    return result;
}

} // namespace

const char* const kVyrToolVariable = "VYR_BENCH_TOOL";
const char* const kGltfpackVariable = "VYR_BENCH_GLTFPACK";
const char* const kObj2gltfVariable = "VYR_BENCH_OBJ2GLTF";

bool programGiven(const char* variable)
{
    return !program(variable).empty();
}

StepResult convertVyr(const std::string& input, const std::string& directory)
{
    std::string output = directory + "/converted-vyr.glb";
    return convert({program(kVyrToolVariable), "convert", "--quiet", input, output}, input, output);
}

StepResult convertGltfpack(const std::string& input, const std::string& directory)
{
    std::string output = directory + "/converted-gltfpack.glb";
    return convert({program(kGltfpackVariable), "-noq", "-i", input, "-o", output}, input, output);
}

StepResult convertObj2gltf(const std::string& input, const std::string& directory)
{
    std::string output = directory + "/converted-obj2gltf.glb";
    return convert({program(kObj2gltfVariable), "-i", input, "-o", output}, input, output);
}

/*
 * Runs the tool in a child process and gathers its output and exit status for the tests. Both ways
 * of running it end in execTool, which lays the environment over the test's own and then replaces
 * the child. For a terminal run, PseudoTerminal holds the pair of descriptors: the child writes to
 * the slave and the parent reads the master. The parent must close its own slave before reading to
 * the end, and reads before it waits.
 */
#include "tool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace clitest {

namespace {

// In the sanitizer build Mesa's driver is preloaded into the tool and its blocks are not reported as
// leaks (tests/e2e/lsan.supp); elsewhere VYR_MESA_PRELOAD is empty.
std::vector<std::string> sanitizerEnvironment()
{
    std::vector<std::string> environment{"LSAN_OPTIONS=suppressions=" VYR_LSAN_SUPPRESSIONS ":print_suppressions=0"};
    if (VYR_MESA_PRELOAD[0] != '\0') {
        const char* asan = std::getenv("ASAN_OPTIONS");
        environment.push_back("LD_PRELOAD=" VYR_MESA_PRELOAD);
        // putenv replaces the whole variable, so the caller's options are put in front: a=1
        // becomes a=1:verify_asan_link_order=0. The check is turned off because the preloaded
        // driver comes ahead of the sanitizer runtime.
        environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                              "verify_asan_link_order=0");
    }
    return environment;
}

// In a forked child: sets the environment and becomes the tool; never returns.
[[noreturn]] void execTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    // The caller's entries come second, so they win over the sanitizer's of the same name. putenv
    // keeps the pointer it is given, hence a copy that is never freed.
    for (const std::vector<std::string>& entries : {sanitizerEnvironment(), environment})
        for (const std::string& entry : entries)
            putenv(strdup(entry.c_str()));
    std::vector<char*> argv{const_cast<char*>(VYR_TOOL)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(VYR_TOOL, argv.data());
    // Reached only when execv fails. _exit leaves out the exit handlers and stdio buffers
    // inherited from the test process.
    std::perror(VYR_TOOL);
    _exit(127);
}

} // namespace

std::string fixture(const std::string& name)
{
    return vyrtest::dataPath("fixtures/" + name);
}

std::string writeMappedModel(const vyrtest::TempDir& dir)
{
    dir.write("tex/brick.png", "image");
    dir.write("tex/bump.png", "image");
    dir.write("mats/maps.mtl", "newmtl brick\n"
                               "Ke 1 0.5 0\n"
                               "Ni 1.45\n"
                               "d -halo 0.5\n"
                               "illum 2\n"
                               "Pr 0.25\n"
                               "map_Kd ../tex/brick.png\n"
                               "map_Bump ..\\tex\\bump.png\n"
                               "norm missing.png\n"
                               "newmtl plain\n"
                               "map_Ka missing.png\n"
                               "map_Ks " + dir.path() + "/tex/brick.png\n");
    return dir.write("model.obj", "mtllib mats/maps.mtl\n"
                                  "v 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0\n"
                                  "usemtl brick\nf 1 2 3\n"
                                  "l 1 2 3\n"
                                  "p 2\n");
}

vyrtest::ChildResult runTool(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    return vyrtest::runInChild([&] { execTool(arguments, environment); });
}

TerminalRun runToolOnTerminal(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    PseudoTerminal terminal;
    FILE* out = std::tmpfile();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(terminal.slave(), STDERR_FILENO);
        dup2(fileno(out), STDOUT_FILENO);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, STDIN_FILENO);
        execTool(arguments, environment);
    }
    // While the parent held a slave descriptor, readToEnd would never see the end.
    terminal.closeSlave();
    // Reading comes before waitpid: a tool that fills the terminal's buffer blocks until someone
    // reads, and would never exit.
    TerminalRun run{-1, terminal.readToEnd(), {}};
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // A tool ended by a signal has no exit status and reports -1.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // offset now stands at the end.
    std::rewind(out);
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, out)) > 0)
        run.out.append(block, got);
    std::fclose(out);
    return run;
}

PseudoTerminal::PseudoTerminal()
{
    struct termios raw;
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    tcgetattr(slave_, &raw);
    // Without raw mode the terminal would turn each \n written into \r\n.
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
}

PseudoTerminal::~PseudoTerminal()
{
    closeSlave();
    close(master_);
}

void PseudoTerminal::closeSlave()
{
    // Setting -1 afterwards makes a second call, such as the destructor's, do nothing.
    if (slave_ >= 0)
        close(slave_);
    slave_ = -1;
}

std::string PseudoTerminal::read(int timeout)
{
    std::string text;
    struct pollfd ready = {master_, POLLIN, 0};
    // Only the wait for the first byte uses timeout; after that, poll returns at once and the loop
    // ends when nothing is pending.
    while (poll(&ready, 1, text.empty() ? timeout : 0) > 0 && (ready.revents & POLLIN)) {
        char block[4096];
        ssize_t got = ::read(master_, block, sizeof block);
        if (got <= 0)
            break;
        text.append(block, static_cast<size_t>(got));
    }
    return text;
}

std::string PseudoTerminal::readToEnd()
{
    std::string text;
    char block[4096];
    ssize_t got;
    // Linux reports EIO on the master once the last slave descriptor is closed.
    while ((got = ::read(master_, block, sizeof block)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            text.append(block, static_cast<size_t>(got));
    return text;
}

ModelPtr readBack(const std::string& path)
{
    char* error = nullptr;
    ModelPtr model(vyrLoadOBJ(path.c_str(), 0, &error));
    // The test goes on after a failure here, so callers can receive a null model.
    EXPECT_TRUE(model) << (error ? error : "out of memory");
    std::free(error);
    return model;
}

} // namespace clitest

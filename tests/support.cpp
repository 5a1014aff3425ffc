/*
 * Runs test code with its console output diverted to temporary files, and builds the files, locale
 * and material the tests work on. Both captures swap the standard descriptors, run the body, flush
 * and read the file back through one helper; one does so in a fork, so the body may abort, the
 * other in the test process itself, where the real output must be put back. The directory object
 * owns its path, and the files written into it last as long as it does.
 */
#include "support.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang is asked through __has_feature. That test is
// nested because a compiler without __has_feature could not parse the call in a single condition.
#define VYR_CHECK_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VYR_CHECK_LEAKS 1
#endif
#endif
#ifdef VYR_CHECK_LEAKS
#include <sanitizer/lsan_interface.h>
#endif

#include <clocale>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vyrtest {

namespace {

std::string readAll(FILE* file)
{
    std::string text;
    // The child writes through a duplicate of this descriptor and so moves the shared offset;
    // without the rewind, reading would start at the end of its text.
    std::rewind(file);
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, got);
    return text;
}

} // namespace

ChildResult runInChild(const std::function<void()>& body)
{
    FILE* out = std::tmpfile();
    FILE* err = std::tmpfile();
    // Text still buffered here would be copied into the child and flushed into the capture as if
    // body had printed it.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(out), STDOUT_FILENO);
        dup2(fileno(err), STDERR_FILENO);
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit skips the atexit handlers and static destructors inherited from the test program,
        // and flushes no stdio, hence the two calls before it.
        _exit(0);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ChildResult result{WIFEXITED(wstatus), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1,
                       WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0, readAll(out), readAll(err)};
    std::fclose(out);
    std::fclose(err);
    return result;
}

void expectAssertionFailure(const std::string& expression, const std::function<void()>& call)
{
    SCOPED_TRACE(expression);
    ChildResult child = runInChild(call);
    EXPECT_EQ(child.signal, SIGABRT);
    // This is the wording of glibc's assert, so expression must match the asserted source text
    // exactly.
    EXPECT_NE(child.err.find("Assertion `" + expression + "' failed."), std::string::npos) << child.err;
    EXPECT_EQ(child.out, "");
}

std::string captureStdout(const std::function<void()>& body)
{
    FILE* capture = std::tmpfile();
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(capture), STDOUT_FILENO);
    body();
    // Must come before the descriptor is restored, or body's buffered text would reach the real
    // output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text = readAll(capture);
    std::fclose(capture);
    return text;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vyrtest-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer.
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "could not remove %s\n", path_.c_str());
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    std::string path = path_ + "/" + name;
    // Makes each parent in turn: "a/b/c.obj" creates "a", then "a/b". The result is ignored
    // because a directory may already exist.
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        mkdir((path_ + "/" + name.substr(0, slash)).c_str(), 0755);
    std::ofstream file(path, std::ios::binary);
    file << content;
    if (!file)
        throw std::runtime_error("cannot write " + path);
    return path;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string dataPath(const std::string& name)
{
    return std::string(VYR_TEST_DATA_DIR) + "/" + name;
}

bool leaksFound()
{
#ifdef VYR_CHECK_LEAKS
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

void ignoreLeaksFromHere()
{
#ifdef VYR_CHECK_LEAKS
    __lsan_disable();
#endif
}

const char* commaLocale(const TempDir& dir)
{
    std::string command = "localedef -c -i de_DE -f UTF-8 '" + dir.path() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return nullptr;
    // Set before setlocale, which searches LOCPATH when it is called.
    setenv("LOCPATH", dir.path().c_str(), 1);
    const char* name = "de_DE.UTF-8";
    if (!std::setlocale(LC_NUMERIC, name))
        return nullptr;
    bool comma = std::strcmp(std::localeconv()->decimal_point, ",") == 0;
    std::setlocale(LC_NUMERIC, "C");
    return comma ? name : nullptr;
}

VyrMaterial firstFieldsMaterial(char* name, const float (&diffuse)[4], const float (&ambient)[4],
                                const float (&specular)[4], float shininess)
{
    VyrMaterial material{};
    material.name = name;
    // The parameters are references to arrays, so sizeof gives all four floats, not the size of a
    // pointer.
    std::memcpy(material.diffuse, diffuse, sizeof diffuse);
    std::memcpy(material.ambient, ambient, sizeof ambient);
    std::memcpy(material.specular, specular, sizeof specular);
    material.shininess = shininess;
    return material;
}

} // namespace vyrtest

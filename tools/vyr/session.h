// What every subcommand of vyr shares: reading a model with the library's messages on standard
// error, the progress bar there, the file names the tool refuses, and the one-line usage error.
#ifndef VYR_TOOL_SESSION_H
#define VYR_TOOL_SESSION_H

#include "vyr.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace CLI {
class App;
class Option;
} // namespace CLI

struct ModelDeleter {
    void operator()(VyrModel* model) const { vyrFreeModel(model); }
};
using ModelPtr = std::unique_ptr<VyrModel, ModelDeleter>;

// The options of every subcommand that reads a model.
struct ReadOptions {
    bool strict = false; // a material library that cannot be read fails the file
    bool quiet = false;  // no progress bar
};

// Adds --strict and --quiet to command.
void addReadOptions(CLI::App* command, ReadOptions* options);

// Refuses "-" (a standard stream) for option, saying why: the reader reads its file twice, and the
// writers replace a file.
void refuseStandardStream(CLI::Option* option, const std::string& why);
extern const char* const kReaderNeedsFile;

// Sends the library's messages to standard error and, unless quiet or when standard error is not a
// terminal, its progress to a bar there. Called once, before the first model is read.
void startSession(bool quiet);

// Reads path; on failure prints the library's message on standard error and returns null.
ModelPtr readModel(const std::string& path, const ReadOptions& options);

// Prints a line on standard error the way the library's messages go (the bar out of the way first).
void printError(const std::string& line);

// "vyr COMMAND: MESSAGE (see 'vyr COMMAND --help')" on standard error, and the usage status, 2.
// command is empty for the tool itself.
int usageError(const std::string& command, const std::string& message);

// A progress bar with percent on one terminal line for the steps the library reports. A step shows
// only once it has run for delay seconds, so that quick steps leave the terminal alone; the line is
// cleared when the step ends.
class ProgressBar {
public:
    ProgressBar(FILE* terminal, double delay);
    // What the library's progress handler is given: done from 0 to 1 for step, 1 when it ends.
    void update(const char* step, double done);
    // Clears the line, for a message to be printed there; the next update draws the bar again.
    void hide();

private:
    void draw(int percent);
    FILE* terminal_;
    double delay_;
    std::string step_; // the step under way, empty between steps
    std::chrono::steady_clock::time_point start_;
    bool shown_ = false;
    int percent_ = -1; // what the bar shows while shown
};

#endif

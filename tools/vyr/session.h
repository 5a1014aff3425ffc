// What every subcommand of vyr shares: reading a model with the library's messages on standard
// error, the progress bar there, the file names the tool refuses, and the one-line usage error.
#ifndef VYR_TOOL_SESSION_H
#define VYR_TOOL_SESSION_H

#include "vyr.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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

// Sends the library's messages to standard error (a line that repeats once, while a RepeatCounting
// lives) and, unless quiet or when standard error is not a terminal, its progress to a bar there.
// Called once, before the first model is read.
void startSession(bool quiet);

// The library's lines seen so far, so that a line that repeats is printed once and counted. Lines
// are the same when their text is: none of the library's lines carries a number that varies (an
// unused vertex is reported without its index, a missing material with its name, which tells one
// material from another), so no line is grouped by a prefix. At most budget bytes of text are
// remembered, so that a file with millions of distinct lines keeps memory bounded; a new line that
// finds them full is printed every time, as if nothing were counted.
class MessageTally {
public:
    explicit MessageTally(size_t budget);
    // Whether line is to be printed: the first time it comes, or every time when it found no room.
    bool firstTime(const std::string& line);
    // For each line that came more than once, in the order the lines first came, its count:
    // "vyr: N times in all, shown once above: LINE".
    std::vector<std::string> repeats() const;

private:
    struct Seen {
        size_t order;
        size_t count;
    };
    size_t budget_;
    std::unordered_map<std::string, Seen> seen_;
};

// While one lives, the library's lines go through a MessageTally; when it ends, the repeats are
// printed after them. A command holds one while it works on a file; they do not nest.
class RepeatCounting {
public:
    RepeatCounting();
    ~RepeatCounting();
    RepeatCounting(const RepeatCounting&) = delete;
    RepeatCounting& operator=(const RepeatCounting&) = delete;

private:
    MessageTally tally_;
};

// Reads path; on failure prints the library's message on standard error and returns null.
ModelPtr readModel(const std::string& path, const ReadOptions& options);

// Prints a line on standard error the way the library's messages go (the bar out of the way first),
// but every time: an error is never counted as a repeat.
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

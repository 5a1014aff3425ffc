#include "session.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace {

const double kProgressDelay = 1.0;
const int kBarWidth = 30;
// Text a RepeatCounting remembers: thousands of distinct lines, far more than a model gives that is
// worth reading its messages for, in a few megabytes at most.
const size_t kRememberedBytes = size_t(1) << 20;

// The delay before a step shows its bar: about a second, or what VYR_PROGRESS_DELAY gives in
// seconds. The variable exists for the tool's tests, so that they need no model that takes a second.
double progressDelay()
{
    // The whole text must be a number of at least 0: "0" shows the bar at once, while "", "2s" and
    // "-1" fall back to the default.
    const char* text = std::getenv("VYR_PROGRESS_DELAY");
    if (!text)
        return kProgressDelay;
    char* end = nullptr;
    double delay = std::strtod(text, &end);
    return end != text && *end == '\0' && delay >= 0 ? delay : kProgressDelay;
}

const char* stepLabel(const std::string& step)
{
    static const struct {
        const char* step;
        const char* label;
    } labels[] = {
        {"vyrReadOBJ", "reading"},
        {"vyrWeldVertices", "welding"},
        {"vyrVertexNormals", "normals"},
        {"vyrSmoothingGroupNormals", "normals"},
        {"vyrWriteOBJ", "writing"},
    };
    for (const auto& entry : labels)
        if (step == entry.step)
            return entry.label;
    return step.c_str();
}

// Set by startSession: null when no bar is wanted.
std::unique_ptr<ProgressBar> bar;
// Set while a RepeatCounting lives.
MessageTally* tally = nullptr;

void printLine(const char* line)
{
    if (bar)
        bar->hide();
    std::fputs(line, stderr);
}

// Nothing may be thrown back through the library: out of memory, the line prints as if uncounted.
bool countedBefore(const char* line)
{
    try {
        return tally && !tally->firstTime(line);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void printMessage(const char* line, void*)
{
    if (!countedBefore(line))
        printLine(line);
}

void showProgress(const char* step, double done, void*)
{
    // No null check: this handler is installed only after the bar is made.
    bar->update(step, done);
}

} // namespace

ProgressBar::ProgressBar(FILE* terminal, double delay) : terminal_(terminal), delay_(delay)
{
}

void ProgressBar::update(const char* step, double done)
{
    // A new name restarts the clock, so the delay applies to each step separately.
    if (step_ != step) {
        hide();
        step_ = step;
        start_ = std::chrono::steady_clock::now();
    }
    if (done >= 1) {
        hide();
        // Forgetting the name lets the same step, run again for the next file, count as new.
        step_.clear();
        return;
    }
    std::chrono::duration<double> running = std::chrono::steady_clock::now() - start_;
    if (running.count() < delay_)
        return;
    // Truncated, so 0.421 and 0.428 both give 42 and the second causes no redraw. After hide, the
    // bar is redrawn even at an unchanged percentage.
    int percent = static_cast<int>(done * 100);
    if (!shown_ || percent != percent_)
        draw(percent);
}

void ProgressBar::hide()
{
    if (!shown_)
        return;
    // Back to the start of the line and erase it.
    std::fputs("\r\033[K", terminal_);
    std::fflush(terminal_);
    shown_ = false;
}

void ProgressBar::draw(int percent)
{
    // 50 percent fills 15 of the 30 cells, and 42 percent fills 12.
    int filled = percent * kBarWidth / 100;
    std::string cells = std::string(filled, '#') + std::string(kBarWidth - filled, ' ');
    std::fprintf(terminal_, "\r%-8s [%s] %3d%%", stepLabel(step_), cells.c_str(), percent);
    std::fflush(terminal_);
    shown_ = true;
    percent_ = percent;
}

MessageTally::MessageTally(size_t budget) : budget_(budget)
{
}

bool MessageTally::firstTime(const std::string& line)
{
    auto found = seen_.find(line);
    if (found != seen_.end()) {
        found->second.count++;
        return false;
    }
    if (line.size() > budget_)
        return true;
    budget_ -= line.size();
    seen_.emplace(line, Seen{seen_.size(), 1});
    return true;
}

std::vector<std::string> MessageTally::repeats() const
{
    std::vector<std::pair<const std::string*, Seen>> repeated;
    for (const auto& [line, seen] : seen_)
        if (seen.count > 1)
            repeated.emplace_back(&line, seen);
    std::sort(repeated.begin(), repeated.end(),
              [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
    std::vector<std::string> lines;
    for (const auto& [line, seen] : repeated)
        lines.push_back("vyr: " + std::to_string(seen.count) + " times in all, shown once above: " + *line);
    return lines;
}

RepeatCounting::RepeatCounting() : tally_(kRememberedBytes)
{
    tally = &tally_;
}

RepeatCounting::~RepeatCounting()
{
    tally = nullptr;
    // Out of memory, the counts are lost rather than the process.
    try {
        for (const std::string& line : tally_.repeats())
            printLine(line.c_str());
    } catch (const std::bad_alloc&) {
    }
}

void addReadOptions(CLI::App* command, ReadOptions* options)
{
    command->add_flag("--strict", options->strict,
                      "Fail a file whose material library cannot be read (else a warning)");
    command->add_flag("--quiet", options->quiet, "No progress bar");
}

const char* const kReaderNeedsFile = "the reader reads its file twice";

void refuseStandardStream(CLI::Option* option, const std::string& why)
{
    // The check runs during the parse, after this function returns, so why is captured by copy. A
    // non-empty result becomes a parse error, which main reports as a usage error.
    option->check(
        [why](const std::string& name) -> std::string {
            if (name != "-")
                return {};
            return "'-' (a standard stream) is not accepted: " + why + "; give a file name";
        },
        "");
}

void startSession(bool quiet)
{
    if (!quiet && isatty(STDERR_FILENO)) {
        bar = std::make_unique<ProgressBar>(stderr, progressDelay());
        vyrSetProgressHandler(showProgress, nullptr);
    }
    vyrSetMessageHandler(printMessage, nullptr);
}

ModelPtr readModel(const std::string& path, const ReadOptions& options)
{
    char* error = nullptr;
    ModelPtr model(vyrLoadOBJ(path.c_str(), options.strict ? 0 : VYR_LOAD_MTL_OPTIONAL, &error));
    // A failure without a text is reported as running out of memory. The text is printed before it
    // is freed, and freeing null does nothing.
    if (!model)
        printError(error ? error : "vyr: out of memory reading \"" + path + "\".\n");
    std::free(error);
    return model;
}

void printError(const std::string& line)
{
    printLine(line.c_str());
}

int usageError(const std::string& command, const std::string& message)
{
    std::string name = command.empty() ? "vyr" : "vyr " + command;
    std::string line = name + ": " + message + " (see '" + name + " --help')\n";
    // One line, whatever the message held.
    std::replace(line.begin(), line.end() - 1, '\n', ' ');
    printError(line);
    return 2;
}

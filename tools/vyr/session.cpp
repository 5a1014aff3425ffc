/*
 * Brings the vyr library's messages and its progress together on standard error, so that text and
 * bar can share a terminal line. startSession installs the handlers and, on a terminal, creates
 * the file-wide bar; showProgress feeds that bar, and printMessage hides it before each line.
 * readModel and usageError report through the same route, which also works before startSession,
 * while the bar is still null. The session has to start before the first load for that load's
 * progress to show.
 */
#include "session.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace {

const double kProgressDelay = 1.0;
const int kBarWidth = 30;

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

// An unlisted step is shown under its own name. That pointer refers into step, so use it before
// step changes.
const char* stepLabel(const std::string& step)
{
    static const struct {
        const char* step;
        const char* label;
    } labels[] = {
        {"vyrReadOBJ", "reading"},
        {"vyrWeldVertices", "welding"},
        {"vyrVertexNormals", "normals"},
        {"vyrWriteOBJ", "writing"},
    };
    for (const auto& entry : labels)
        if (step == entry.step)
            return entry.label;
    return step.c_str();
}

// Set by startSession: null when no bar is wanted.
std::unique_ptr<ProgressBar> bar;

void printMessage(const char* line, void*)
{
    // The line brings its own newline; fputs adds none.
    if (bar)
        bar->hide();
    std::fputs(line, stderr);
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
    printMessage(line.c_str(), nullptr);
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

// The subcommands of vyr, one file each: every one adds itself to the tool's command line and hands
// back what runs it once the line is parsed.
#ifndef VYR_TOOL_COMMANDS_H
#define VYR_TOOL_COMMANDS_H

#include <CLI/CLI.hpp>

#include <functional>

struct Command {
    CLI::App* app;
    std::function<int()> run; // the exit status
};

Command addInfoCommand(CLI::App& tool);
Command addConvertCommand(CLI::App& tool);
Command addRenderCommand(CLI::App& tool);

#endif

// vyr: describes, converts and renders Wavefront OBJ/MTL triangle models with the vyr library, one
// subcommand per job. Status 0 on success, 1 when a file fails, 2 on a usage error.
#include "commands.h"
#include "session.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The subcommand a parse error belongs to, empty when it belongs to the tool itself.
std::string failedCommand(CLI::App& tool)
{
    std::vector<CLI::App*> parsed = tool.get_subcommands();
    return parsed.empty() ? std::string() : parsed.front()->get_name();
}

// CLI11 reports a word that is no subcommand as a missing subcommand; name the word instead.
std::string describeFailure(CLI::App& tool, const CLI::ParseError& error)
{
    std::vector<std::string> unknown = tool.remaining();
    if (!tool.get_subcommands().empty() || unknown.empty())
        return error.what();
    const std::string& word = unknown.front();
    if (word[0] == '-')
        return "unknown option " + word;
    return "'" + word + "' is not a command: info, convert or render";
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App tool{"Describes, converts and renders Wavefront OBJ/MTL triangle models.", "vyr"};
    tool.set_version_flag("--version", "vyr " VYR_VERSION);
    tool.require_subcommand(1);
    std::vector<Command> commands{addInfoCommand(tool), addConvertCommand(tool), addRenderCommand(tool)};
    tool.footer("'vyr COMMAND --help' describes each command.\n"
                "Status: 0 on success, 1 when a file fails, 2 on a usage error.");
    try {
        tool.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // --help and --version end the parse too, with success.
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
            return tool.exit(error);
        return usageError(failedCommand(tool), describeFailure(tool, error));
    }
    // Exactly one subcommand was required, so one is found.
    auto chosen = std::find_if(commands.begin(), commands.end(),
                               [](const Command& command) { return command.app->parsed(); });
    return chosen->run();
}

// vyr info FILE...: what each model holds (counts, extents, groups, objects, smoothing groups,
// materials with their values and texture maps), as text or as one JSON document for the whole run.
#include "commands.h"
#include "describe.h"
#include "description.h"
#include "session.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// CLI11 fills these fields during the parse, through the bindings made in addInfoCommand, and
// runInfo reads them afterwards.
struct InfoOptions {
    std::vector<std::string> files;
    bool json = false;
    ReadOptions read;
};

// A file's repeated lines are counted on their own and said as soon as it is read, before its
// description: the library's lines do not name the file, so a count over the whole run could not
// say which file repeated a line, and a line that the next file repeats shows again for that file.
ModelPtr readCountingRepeats(const std::string& path, const ReadOptions& options)
{
    RepeatCounting counting;
    return readModel(path, options);
}

int runInfo(const InfoOptions& options)
{
    startSession(options.read.quiet);
    int status = 0;
    nlohmann::ordered_json described = nlohmann::ordered_json::array();
    size_t printed = 0;
    for (const std::string& path : options.files) {
        ModelPtr model = readCountingRepeats(path, options.read);
        if (!model) {
            status = 1;
        } else if (options.json) {
            described.push_back(describeModel(path, *model));
        } else {
            if (printed++)
                std::putchar('\n');
            printDescription(path, *model);
        }
    }
    if (options.json)
        std::printf("%s\n", describedText(described, 2).c_str());
    return status;
}

} // namespace

Command addInfoCommand(CLI::App& tool)
{
    auto options = std::make_shared<InfoOptions>();
    CLI::App* info = tool.add_subcommand("info", "Describe models: counts, extents, groups, materials");
    info->footer("For each file: its counts, extents and centre, every group (in file order) with its\n"
                 "triangle count and material (and the materials of its faces where they are not all\n"
                 "the group's), every object (o lines, in the order first named; \"\" for the faces\n"
                 "before the first) and smoothing group (s lines, by number, off left out) with its\n"
                 "triangle count where the file has them, and every material with its values. Where the\n"
                 "file has them, also the counts of vertex colours, segments (l lines) and points (p\n"
                 "lines), a material's values beyond its colours (Ke, Tf, Ni, d, illum, sharpness, Pr,\n"
                 "Pm, Ps, Pc, Pcr, aniso, anisor: those its MTL file gives), and its texture maps: each\n"
                 "with its keyword, its path as written and the image file found for it, relative to\n"
                 "the MTL file's directory (a path with backslashes is also tried with slashes), or\n"
                 "\"not found\". A file that cannot be read prints its message on standard error and\n"
                 "the others are still described.\n"
                 "Status: 0 when every file was read, 1 when one failed, 2 on a usage error.");
    refuseStandardStream(info->add_option("FILE", options->files, "OBJ files")->required(), kReaderNeedsFile);
    info->add_flag("--json", options->json,
                   "Print one JSON document: an array with one object per file that was read");
    addReadOptions(info, &options->read);
    return {info, [options] { return runInfo(*options); }};
}

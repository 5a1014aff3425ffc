// vyr convert IN OUT [operations]: reads a model, applies the operations asked for in one fixed
// order, and writes it back as OBJ with its material file, or as glTF when OUT ends in .glb or .gltf.
#include "commands.h"
#include "maps.h"
#include "session.h"

#include <vyrgltf.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

struct ConvertOptions {
    std::string input;
    std::string output;
    std::optional<float> weld;
    bool fit = false;
    std::optional<float> scale;
    bool flip = false;
    bool facetNormals = false;
    std::optional<float> normals; // the crease angle
    bool smoothingNormals = false;
    bool planar = false;
    bool sphere = false;
    std::vector<VyrMode> mode; // a bit per name given; empty: what the model has after the operations
    ReadOptions read;
};

const char* const kOrder =
    "Operations run in this order, whatever the order given:\n"
    "  1. --weld TOL        merge vertices closer than TOL on every axis\n"
    "  2. --fit             centre on the origin and scale into the cube -1..1\n"
    "  3. --scale S         multiply every vertex by S\n"
    "  4. --flip            reverse every triangle's winding (and negate its normals)\n"
    "  5. --facet-normals   one normal per triangle\n"
    "  6. --normals ANGLE   corner normals smoothed within ANGLE degrees, or\n"
    "     --smoothing-normals\n"
    "                       corner normals shared within the smoothing groups (s lines);\n"
    "                       either computes the facet normals it needs itself\n"
    "  7. --planar          texture coordinates projected onto the x-z plane, or\n"
    "     --sphere          sphere-mapped from the normals (the model's own or from step 6)\n"
    "Then OUT is written with --mode, by default with what the model then has: smooth normals\n"
    "(else flat ones), texture coordinates and materials. With materials, the material file is\n"
    "written beside OUT and named after it (out.obj: out.mtl). Into another directory, a\n"
    "texture map's relative path is rewritten to name the same image file from there (its\n"
    "image looked for as vyr info does: from the input's material file, with slashes for\n"
    "backslashes); one whose image is not found is written as it is, with a warning, and\n"
    "absolute paths stay. Into the directory of the input's material file, paths are\n"
    "written as read.\n"
    "An OUT ending in .glb or .gltf is written as glTF 2.0 instead, with everything the model\n"
    "then has: .glb as one file with its images inside, .gltf with a .bin file named after it\n"
    "and the images beside it; --mode, which chooses what an OBJ file holds, is refused there.\n"
    "An option that lacks what it needs (--sphere or --mode smooth without normals, --mode flat\n"
    "without facet normals, --mode texcoords without texture coordinates, --mode colors or\n"
    "materials without materials) is refused with status 2 before anything is written.\n"
    "Status: 0 when OUT was written, 1 when IN could not be read or OUT written, 2 on a usage error.";

const char kModeWords[] = "flat, smooth, texcoords, colors, materials";

// A word of --mode becomes its bit, as the library reads mode words (vyrParseMode); any other is refused.
std::string modeBit(std::string& word)
{
    bool known = false;
    VyrMode bit = vyrParseMode(word.c_str(), &known);
    if (!known)
        return "\"" + word + "\" is none of " + kModeWords;
    word = std::to_string(bit);
    return {};
}

VyrMode combined(const std::vector<VyrMode>& bits)
{
    return std::accumulate(bits.begin(), bits.end(), VyrMode(0), std::bit_or<VyrMode>());
}

// Whether OUT is glTF: its extension, in any case, is .glb or .gltf.
bool writesGltf(const std::string& output)
{
    std::string extension = std::filesystem::path(output).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".glb" || extension == ".gltf";
}

// What an option needs that neither the model read nor an earlier operation gives; empty when all is
// there. Checked before any operation, so that a refused run does no work and writes nothing.
std::string missingPrerequisite(const VyrModel& model, const ConvertOptions& options)
{
    bool computesNormals = options.normals || options.smoothingNormals;
    bool normals = model.normals || computesNormals;
    bool facetNormals = options.facetNormals || computesNormals;
    bool uvs = model.uvs || options.planar || options.sphere;
    VyrMode mode = combined(options.mode);
    if (!options.mode.empty() && writesGltf(options.output))
        return "--mode chooses what an OBJ file holds; a glTF file holds everything the model has";
    if (options.sphere && !normals)
        return "--sphere needs normals and the model has none: add --normals ANGLE";
    if ((mode & VYR_SMOOTH_NORMALS) && !normals)
        return "--mode smooth needs normals and the model has none: add --normals ANGLE";
    if ((mode & VYR_FLAT_NORMALS) && !facetNormals)
        return "--mode flat needs facet normals: add --facet-normals";
    if ((mode & VYR_TEXCOORDS) && !uvs)
        return "--mode texcoords needs texture coordinates and the model has none: add --planar or --sphere";
    if ((mode & (VYR_COLORS | VYR_MATERIALS)) && !model.materials)
        return "--mode colors and --mode materials need materials and the model has no material library";
    return {};
}

void applyOperations(VyrModel* model, const ConvertOptions& options)
{
    if (options.weld)
        vyrWeldVertices(model, *options.weld);
    if (options.fit)
        vyrFitUnitCube(model);
    if (options.scale)
        vyrScaleModel(model, *options.scale);
    if (options.flip)
        vyrFlipWinding(model);
    if (options.facetNormals || options.normals || options.smoothingNormals)
        vyrComputeFacetNormals(model);
    if (options.normals)
        vyrVertexNormals(model, *options.normals);
    if (options.smoothingNormals)
        vyrSmoothingGroupNormals(model);
    if (options.planar)
        vyrPlanarTexCoords(model);
    if (options.sphere)
        vyrSphereTexCoords(model);
}

// The material file is named after OUT, so that converting beside the input never replaces the
// input's own material file: OUT's file name with ".obj" replaced, or else extended, by ".mtl" (a
// file named ".obj" has no extension). The writer puts it in OUT's directory.
bool nameMaterialFile(VyrModel* model, const std::string& output)
{
    std::filesystem::path name = std::filesystem::path(output).filename();
    if (name.extension() == ".obj")
        name.replace_extension();
    name += ".mtl";
    char* mtllib = strdup(name.c_str());
    if (!mtllib)
        return false;
    std::free(model->mtllib);
    model->mtllib = mtllib;
    return true;
}

// A directory as the disk calls it: a path's directory is empty for the working directory.
std::filesystem::path onDisk(const std::filesystem::path& directory)
{
    return directory.empty() ? "." : directory;
}

// Whether two directories are one, whatever their spelling.
bool sameDirectory(const std::filesystem::path& first, const std::filesystem::path& second)
{
    std::error_code error;
    return std::filesystem::equivalent(onDisk(first), onDisk(second), error);
}

// The path of file from directory, through the real directories, so that a symbolic link among them
// leads where the disk does; the image's own name stays as found, so that a link to an image stays a
// link. Nothing when the disk cannot tell.
std::optional<std::filesystem::path> pathFrom(const std::filesystem::path& directory, const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    try {
        fs::path real = fs::weakly_canonical(fs::absolute(file).parent_path()) / file.filename();
        fs::path relative = real.lexically_relative(fs::weakly_canonical(fs::absolute(onDisk(directory))));
        return relative.empty() ? std::nullopt : std::optional<fs::path>(relative);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

bool replacePath(char*& path, const std::string& replacement)
{
    char* copy = strdup(replacement.c_str());
    if (!copy)
        return false;
    std::free(path);
    path = copy;
    return true;
}

// The writer writes a map's path as the record holds it, and the material file goes into OUT's
// directory, where a relative path would name another file or none: each relative path whose image
// is found from the input's material file is made to name that image from OUT's directory. One whose
// image is not found is written as it is, with a warning once for each path; absolute paths stay.
// Into the material file's own directory nothing changes. False when out of memory.
bool rewriteMapPaths(VyrModel* model, const std::string& output)
{
    std::filesystem::path from = materialDirectory(*model);
    std::filesystem::path to = std::filesystem::path(output).parent_path();
    if (sameDirectory(from, to))
        return true;
    std::set<std::string> warned;
    for (uint32_t m = 0; m < model->materialcount; m++) {
        for (int slot = 0; slot < VYR_MAP_COUNT; slot++) {
            VyrTextureMap& map = model->materials[m].maps[slot];
            if (!map.path || std::filesystem::path(map.path).is_absolute())
                continue;
            std::optional<std::filesystem::path> image = findMapImage(*model, model->materials[m], VyrMapSlot(slot));
            std::optional<std::filesystem::path> moved = image ? pathFrom(to, *image) : std::nullopt;
            if (moved && !replacePath(map.path, moved->string()))
                return false;
            if (!moved && warned.insert(map.path).second)
                printError("vyr convert: warning: texture \"" + std::string(map.path) + "\" names no image file from \"" +
                           onDisk(from).string() + "\"; written as it is.\n");
        }
    }
    return true;
}

// The glTF writer finds the images from the model's own path, so no map path needs rewriting; its
// warnings take the library's route, as the reader's do.
int writeGltf(const VyrModel* model, const std::string& output)
{
    char* error = nullptr;
    bool written = vyrSaveGLTF(model, output.c_str(), nullptr, &error);
    if (!written)
        printError(error ? error : "vyr convert: out of memory writing \"" + output + "\".\n");
    std::free(error);
    return written ? 0 : 1;
}

int runConvert(const ConvertOptions& options)
{
    startSession(options.read.quiet);
    RepeatCounting counting;
    ModelPtr model = readModel(options.input, options.read);
    if (!model)
        return 1;
    std::string missing = missingPrerequisite(*model, options);
    if (!missing.empty())
        return usageError("convert", missing);
    applyOperations(model.get(), options);
    if (writesGltf(options.output))
        return writeGltf(model.get(), options.output);
    VyrMode mode = options.mode.empty() ? vyrModelMode(model.get()) : combined(options.mode);
    if ((mode & VYR_MATERIALS) && !rewriteMapPaths(model.get(), options.output)) {
        printError("vyr convert: out of memory rewriting the texture paths of \"" + options.output + "\".\n");
        return 1;
    }
    if ((mode & VYR_MATERIALS) && !nameMaterialFile(model.get(), options.output)) {
        printError("vyr convert: out of memory naming the material file of \"" + options.output + "\".\n");
        return 1;
    }
    char* error = nullptr;
    bool written = vyrSaveOBJ(model.get(), options.output.c_str(), mode, &error);
    if (!written)
        printError(error ? error : "vyr convert: out of memory writing \"" + options.output + "\".\n");
    std::free(error);
    return written ? 0 : 1;
}

} // namespace

Command addConvertCommand(CLI::App& tool)
{
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* convert = tool.add_subcommand("convert", "Transform a model and write it as OBJ and MTL, or as glTF");
    refuseStandardStream(convert->add_option("IN", options->input, "OBJ file to read")->required(),
                         kReaderNeedsFile);
    refuseStandardStream(convert->add_option("OUT", options->output, "OBJ file to write, or glTF (.glb, .gltf)")->required(),
                         "the writer replaces a file beside it");
    convert->add_option("--weld", options->weld, "Merge vertices closer than TOL on every axis")
        ->type_name("TOL")
        ->check(CLI::PositiveNumber);
    convert->add_flag("--fit", options->fit, "Centre on the origin and scale into the cube -1..1");
    convert->add_option("--scale", options->scale, "Multiply every vertex by S")->type_name("S");
    convert->add_flag("--flip", options->flip, "Reverse every triangle's winding");
    convert->add_flag("--facet-normals", options->facetNormals, "Compute one normal per triangle");
    CLI::Option* normals =
        convert->add_option("--normals", options->normals, "Corner normals smoothed within ANGLE degrees")
            ->type_name("ANGLE")
            ->check(CLI::Range(0.0f, 180.0f));
    convert
        ->add_flag("--smoothing-normals", options->smoothingNormals,
                   "Corner normals shared within the smoothing groups")
        ->excludes(normals);
    CLI::Option* planar = convert->add_flag("--planar", options->planar, "Planar texture coordinates");
    CLI::Option* sphere = convert->add_flag("--sphere", options->sphere, "Sphere-map texture coordinates");
    planar->excludes(sphere);
    convert->add_option("--mode", options->mode, std::string("What to write: ") + kModeWords)
        ->type_name("LIST")
        ->delimiter(',')
        ->transform(CLI::Validator(modeBit, ""));
    addReadOptions(convert, &options->read);
    convert->footer(kOrder);
    return {convert, [options] { return runConvert(*options); }};
}

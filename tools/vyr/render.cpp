// vyr render FILE -o OUT.png: the model fitted and lit as the example programs show it, drawn into
// a PNG without any display by the example scene's offscreen drawing (offscreen.h: EGL on Mesa's
// surfaceless platform, vyrDrawTextured with the materials' diffuse maps) and written with libpng.
#include "commands.h"
#include "offscreen.h"
#include "session.h"
#include "view.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Larger pictures would need more memory than a picture of a model is worth.
const int kMaxSide = 8192;

struct RenderOptions {
    std::string input;
    std::string output;
    std::string size = "512x512";
    float angle = kSceneAngle;
    bool flat = false;
    ReadOptions read;
};

struct PictureSize {
    int width;
    int height;
};

// One side of "WxH": decimal digits alone, range-checked by CLI11. Leading zeros are dropped first,
// since CLI11 reads a number with a leading 0 as octal (and one with a sign or a leading space too).
std::optional<int> parseSide(const std::string& text)
{
    static const CLI::Range kSide(1, kMaxSide);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
    if (!kSide(digits).empty())
        return std::nullopt;
    return std::stoi(digits);
}

// "WxH" with both sides from 1 to kMaxSide. Split here, not by CLI11's delimiter, which drops empty
// sides ("5xx5" would pass as 5x5).
std::optional<PictureSize> parseSize(const std::string& text)
{
    size_t x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    std::optional<int> width = parseSide(text.substr(0, x)), height = parseSide(text.substr(x + 1));
    if (!width || !height)
        return std::nullopt;
    return PictureSize{*width, *height};
}

// Empty on success, else libpng's reason.
std::string writePng(const std::string& path, int width, int height, const std::vector<unsigned char>& pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // A negative stride: OpenGL's rows run from the bottom up, a PNG's from the top down.
    if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), -3 * width, nullptr))
        return image.message;
    return {};
}

int runRender(const RenderOptions& options)
{
    // --size's check accepted the text.
    auto [width, height] = *parseSize(options.size);
    startSession(options.read.quiet);
    RepeatCounting counting;
    ModelPtr model = readModel(options.input, options.read);
    if (!model)
        return 1;
    prepareSceneModel(model.get());
    std::vector<unsigned char> pixels;
    std::string failure = drawOffscreen(model.get(), {width, height, options.angle, options.flat, 3}, &pixels);
    if (!failure.empty()) {
        printError("vyr render: " + failure + ".\n");
        return 1;
    }
    failure = writePng(options.output, width, height, pixels);
    if (!failure.empty()) {
        printError("vyr render: can't write \"" + options.output + "\": " + failure + ".\n");
        return 1;
    }
    return 0;
}

} // namespace

Command addRenderCommand(CLI::App& tool)
{
    auto options = std::make_shared<RenderOptions>();
    CLI::App* render = tool.add_subcommand("render", "Draw a model into a PNG, without a display");
    render->footer("Draws FILE fitted into the picture and lit, as kasto_ortho shows it with the viewing\n"
                   "volume matched to the window, with its materials' diffuse maps (map_Kd). Needs no\n"
                   "display: OpenGL comes from EGL on Mesa's surfaceless platform, with Mesa's software\n"
                   "renderer unless LIBGL_ALWAYS_SOFTWARE=0.\n"
                   "Status: 0 when OUT.png was written, 1 when FILE could not be read, drawn or written,\n"
                   "2 on a usage error.");
    refuseStandardStream(render->add_option("FILE", options->input, "OBJ file to draw")->required(),
                         kReaderNeedsFile);
    refuseStandardStream(render->add_option("-o,--output", options->output, "PNG file to write")
                             ->type_name("OUT.png")
                             ->required(),
                         "the picture goes to a file");
    render->add_option("--size", options->size, "Picture size in pixels")
        ->type_name("WxH")
        ->capture_default_str()
        ->check(
            [](const std::string& text) -> std::string {
                if (parseSize(text))
                    return {};
                return "expected WxH, each from 1 to " + std::to_string(kMaxSide) + ", not " + text;
            },
            "");
    render->add_option("--angle", options->angle, "Turn about the vertical axis, in degrees")
        ->type_name("DEGREES")
        ->capture_default_str();
    render->add_flag("--flat", options->flat, "Facet normals: one shade per triangle");
    addReadOptions(render, &options->read);
    return {render, [options] { return runRender(*options); }};
}

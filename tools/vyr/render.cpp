// vyr render FILE -o OUT.png: the model fitted and lit as the example programs show it, drawn into
// a PNG without any display: an OpenGL context from EGL on Mesa's surfaceless platform, drawn with
// the example scene (vyrDrawTextured, with the materials' diffuse maps), read back with glReadPixels
// and written with libpng.
#include "commands.h"
#include "session.h"
#include "view.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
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

std::string eglFailure(const char* call)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", call, static_cast<unsigned>(eglGetError()));
    return text;
}

// An OpenGL compatibility context current on a pbuffer of the picture's size, released on
// destruction.
class OffscreenContext {
public:
    OffscreenContext() = default;
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;
    ~OffscreenContext();
    // Empty when the context is current, else what failed.
    std::string open(int width, int height);

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

OffscreenContext::~OffscreenContext()
{
    if (display_ == EGL_NO_DISPLAY)
        return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_ != EGL_NO_SURFACE)
        eglDestroySurface(display_, surface_);
    if (context_ != EGL_NO_CONTEXT)
        eglDestroyContext(display_, context_);
    eglTerminate(display_);
    eglReleaseThread();
}

std::string OffscreenContext::open(int width, int height)
{
    // Mesa's software renderer, so that a picture is the same on every machine, unless the caller
    // says otherwise (LIBGL_ALWAYS_SOFTWARE=0 lets Mesa pick a GPU).
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY)
        return eglFailure("eglGetPlatformDisplay");
    if (!eglInitialize(display_, nullptr, nullptr))
        return eglFailure("eglInitialize");
    if (!eglBindAPI(EGL_OPENGL_API))
        return eglFailure("eglBindAPI");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                       EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    if (!eglChooseConfig(display_, configAttributes, &config, 1, &configs) || configs < 1)
        return eglFailure("eglChooseConfig");
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
    if (context_ == EGL_NO_CONTEXT)
        return eglFailure("eglCreateContext");
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, surfaceAttributes);
    if (surface_ == EGL_NO_SURFACE)
        return eglFailure("eglCreatePbufferSurface");
    if (!eglMakeCurrent(display_, surface_, surface_, context_))
        return eglFailure("eglMakeCurrent");
    return {};
}

// The scene of the example programs in a viewport of the picture's size, with the viewing volume
// matched to its proportions; the pixels come back as RGB rows from the bottom up.
std::vector<unsigned char> drawPicture(VyrModel* model, const RenderOptions& options, int width, int height)
{
    VyrMode mode = options.flat ? VYR_FLAT_NORMALS : VYR_SMOOTH_NORMALS;
    // Without a material library OpenGL's default material shows, and vyrDraw has nothing to warn of.
    if (model->materials)
        mode |= VYR_MATERIALS;
    glViewport(0, 0, width, height);
    applySceneVolume(static_cast<float>(width) / static_cast<float>(height));
    applySceneState();
    VyrTextures* textures = vyrLoadTextures(model);
    drawSceneFrame(model, options.angle, mode, textures);
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    vyrFreeTextures(textures);
    return pixels;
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
    OffscreenContext context;
    std::string failure = context.open(width, height);
    if (!failure.empty()) {
        printError("vyr render: can't make an OpenGL context without a display: " + failure + ".\n");
        return 1;
    }
    std::vector<unsigned char> pixels = drawPicture(model.get(), options, width, height);
    GLenum glError = glGetError();
    if (glError != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", glError);
        printError(std::string("vyr render: OpenGL error ") + code + " while drawing.\n");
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

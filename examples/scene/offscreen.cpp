#include "offscreen.h"
#include "view.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>

namespace {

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

// The scene in a viewport of the picture's size, with the viewing volume matched to its proportions.
void drawPicture(VyrModel* model, const OffscreenPicture& picture, std::vector<unsigned char>* pixels)
{
    VyrMode mode = picture.flat ? VYR_FLAT_NORMALS : VYR_SMOOTH_NORMALS;
    // Without a material library OpenGL's default material shows, and vyrDraw has nothing to warn of.
    if (model->materials)
        mode |= VYR_MATERIALS;
    glViewport(0, 0, picture.width, picture.height);
    applySceneVolume(static_cast<float>(picture.width) / static_cast<float>(picture.height));
    applySceneState();
    VyrTextures* textures = vyrLoadTextures(model);
    drawSceneFrame(model, picture.angle, mode, textures);
    pixels->assign(size_t(picture.width) * size_t(picture.height) * size_t(picture.channels), 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, picture.width, picture.height, picture.channels == 4 ? GL_RGBA : GL_RGB,
                 GL_UNSIGNED_BYTE, pixels->data());
    vyrFreeTextures(textures);
}

} // namespace

std::string drawOffscreen(VyrModel* model, const OffscreenPicture& picture, std::vector<unsigned char>* pixels)
{
    OffscreenContext context;
    std::string failure = context.open(picture.width, picture.height);
    if (!failure.empty())
        return "can't make an OpenGL context without a display: " + failure;
    drawPicture(model, picture, pixels);
    GLenum glError = glGetError();
    if (glError != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", glError);
        return std::string("OpenGL error ") + code + " while drawing";
    }
    return {};
}

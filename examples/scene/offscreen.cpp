#include "offscreen.h"
#include "view.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

#include <pthread.h>

namespace {

std::string eglFailure(const char* call)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", call, static_cast<unsigned>(eglGetError()));
    return text;
}

// The process's one EGL display, shared by the threads' contexts. eglTerminate ends a display for
// every thread at once, so it is ended only when no context is left on it, and before every fork:
// a forked child cannot draw with its parent's display, whose renderer threads it lacks, so each
// side of a fork starts a new display when it next draws.
struct SharedDisplay {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    int contexts = 0;        // the threads' contexts made on display
    unsigned generation = 0; // counts the displays ended: a context made on an earlier one is gone
};

// Guards sharedDisplay and drawingThreads, and is held across a fork.
std::mutex displayLock;
SharedDisplay sharedDisplay;
// The threads drawing now: a fork waits until there are none, so that it never ends the display
// under a picture.
int drawingThreads = 0;
std::condition_variable drawingEnded;

// A thread's context, made with its first picture and kept for the next ones, since making a
// context costs more than drawing a small picture. Its pbuffer has the size of the last picture.
struct ContextState {
    unsigned generation = 0; // sharedDisplay's when the context was made
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    int width = 0;
    int height = 0;
};

// Releases the thread's context when the thread ends (the main thread's at exit, before the
// handlers that atexit runs, EGL's among them).
struct ThreadContext {
    ContextState state;
    ~ThreadContext();
};

thread_local ThreadContext threadContext;

// Called with displayLock held.
bool madeOnCurrentDisplay(const ContextState& thread)
{
    return thread.context != EGL_NO_CONTEXT && thread.generation == sharedDisplay.generation;
}

// Called with displayLock held.
void endDisplay()
{
    eglTerminate(sharedDisplay.display);
    sharedDisplay = {EGL_NO_DISPLAY, nullptr, 0, sharedDisplay.generation + 1};
}

// Ends the display once no context is left on it. Called with displayLock held.
void endDisplayIfUnused()
{
    if (sharedDisplay.contexts == 0 && sharedDisplay.display != EGL_NO_DISPLAY)
        endDisplay();
}

// Returns with displayLock held, for afterFork to release on each side of the fork.
void beforeFork()
{
    std::unique_lock<std::mutex> hold(displayLock);
    drawingEnded.wait(hold, [] { return drawingThreads == 0; });
    if (sharedDisplay.display != EGL_NO_DISPLAY)
        endDisplay();
    hold.release();
}

void afterFork()
{
    displayLock.unlock();
}

// Counts the calling thread among the drawing ones while it lives.
struct Drawing {
    Drawing()
    {
        std::lock_guard<std::mutex> hold(displayLock);
        drawingThreads++;
    }
    ~Drawing()
    {
        {
            std::lock_guard<std::mutex> hold(displayLock);
            drawingThreads--;
        }
        drawingEnded.notify_all();
    }
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};

ThreadContext::~ThreadContext()
{
    if (state.context == EGL_NO_CONTEXT)
        return;
    std::lock_guard<std::mutex> hold(displayLock);
    if (madeOnCurrentDisplay(state)) {
        if (state.surface != EGL_NO_SURFACE)
            eglDestroySurface(state.display, state.surface);
        eglDestroyContext(state.display, state.context);
        sharedDisplay.contexts--;
        endDisplayIfUnused();
    }
    eglReleaseThread();
}

// Empty when sharedDisplay is initialized, with its config chosen, else what failed. Called with
// displayLock held.
std::string openDisplay()
{
    if (sharedDisplay.display != EGL_NO_DISPLAY)
        return {};
    static bool forksHandled = false;
    if (!forksHandled && pthread_atfork(beforeFork, afterFork, afterFork) == 0)
        forksHandled = true;
    // Mesa's software renderer, so that a picture is the same on every machine, unless the caller
    // says otherwise (LIBGL_ALWAYS_SOFTWARE=0 lets Mesa pick a GPU).
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        return eglFailure("eglGetPlatformDisplay");
    if (!eglInitialize(display, nullptr, nullptr))
        return eglFailure("eglInitialize");
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                       EGL_DEPTH_SIZE, 24, EGL_NONE};
    EGLConfig config;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        std::string failure = eglFailure("eglChooseConfig");
        eglTerminate(display);
        return failure;
    }
    sharedDisplay.display = display;
    sharedDisplay.config = config;
    return {};
}

// Empty when the thread has a context on the current display, else what failed. One made on a
// display since ended went with it.
std::string openContext(ContextState& thread)
{
    std::lock_guard<std::mutex> hold(displayLock);
    if (madeOnCurrentDisplay(thread))
        return {};
    thread = {};
    std::string failure = openDisplay();
    if (!failure.empty())
        return failure;
    // The API is bound per thread.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        failure = eglFailure("eglBindAPI");
        endDisplayIfUnused();
        return failure;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(sharedDisplay.display, sharedDisplay.config, EGL_NO_CONTEXT,
                                          contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        failure = eglFailure("eglCreateContext");
        endDisplayIfUnused();
        return failure;
    }
    thread = {sharedDisplay.generation, sharedDisplay.display, sharedDisplay.config, context, EGL_NO_SURFACE, 0, 0};
    sharedDisplay.contexts++;
    return {};
}

// A pbuffer of more pixels than this is not kept for the next picture: its memory (colour and depth,
// 8 bytes a pixel) outweighs the time it takes to make it again.
const long kKeptPbufferPixels = 1024 * 1024;

// Empty when the thread's context is current on a pbuffer of width x height, else what failed. A
// pbuffer of another size is replaced only once the new one is current.
std::string makeCurrent(ContextState& thread, int width, int height)
{
    std::string failure = openContext(thread);
    if (!failure.empty())
        return failure;
    if (thread.surface != EGL_NO_SURFACE && thread.width == width && thread.height == height) {
        if (!eglMakeCurrent(thread.display, thread.surface, thread.surface, thread.context))
            return eglFailure("eglMakeCurrent");
        return {};
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(thread.display, thread.config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE)
        return eglFailure("eglCreatePbufferSurface");
    if (!eglMakeCurrent(thread.display, surface, surface, thread.context)) {
        failure = eglFailure("eglMakeCurrent");
        eglDestroySurface(thread.display, surface);
        return failure;
    }
    if (thread.surface != EGL_NO_SURFACE)
        eglDestroySurface(thread.display, thread.surface);
    thread.surface = surface;
    thread.width = width;
    thread.height = height;
    return {};
}

// The scene in a viewport of the picture's size, with the viewing volume matched to its proportions.
// Every state the drawing sets is put back afterwards, so that each picture starts from the state
// of a new context, whatever the one before it drew.
void drawPicture(VyrModel* model, const OffscreenPicture& picture, std::vector<unsigned char>* pixels)
{
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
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
    glPopClientAttrib();
    glPopAttrib();
}

} // namespace

std::string drawOffscreen(VyrModel* model, const OffscreenPicture& picture, std::vector<unsigned char>* pixels)
{
    Drawing drawing;
    ContextState& thread = threadContext.state;
    std::string failure = makeCurrent(thread, picture.width, picture.height);
    if (!failure.empty())
        return "can't make an OpenGL context without a display: " + failure;
    drawPicture(model, picture, pixels);
    GLenum glError = glGetError();
    // The thread is left with no context current, as it was before the call.
    eglMakeCurrent(thread.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (long(thread.width) * thread.height > kKeptPbufferPixels) {
        eglDestroySurface(thread.display, thread.surface);
        thread.surface = EGL_NO_SURFACE;
    }
    if (glError != GL_NO_ERROR) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%04x", glError);
        return std::string("OpenGL error ") + code + " while drawing";
    }
    return {};
}

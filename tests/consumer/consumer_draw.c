/* Draws the OBJ file named on the command line into a small offscreen picture with vyrDraw, using only
   vyr.h and OpenGL from C, and fails unless the model covers the picture's centre. The context comes
   from EGL on Mesa's surfaceless platform, so no display is needed. */
#define _POSIX_C_SOURCE 200112L
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <vyr.h>

enum { SIZE = 32 };

static int makeContextCurrent(void)
{
    static const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                              EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_NONE};
    static const EGLint surfaceAttributes[] = {EGL_WIDTH, SIZE, EGL_HEIGHT, SIZE, EGL_NONE};
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL);
    EGLConfig config;
    EGLint configs = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL) || !eglBindAPI(EGL_OPENGL_API) ||
        !eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1)
        return 0;
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, NULL);
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    return context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE &&
           eglMakeCurrent(display, surface, surface, context);
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (!makeContextCurrent()) {
        fprintf(stderr, "no OpenGL context\n");
        return 1;
    }
    VyrModel* model = vyrReadOBJ(argv[1]);
    vyrFitUnitCube(model);
    glClear(GL_COLOR_BUFFER_BIT);
    /* Unlit and without normals, every covered pixel is the current colour. */
    glColor3f(1, 1, 1);
    vyrDraw(model, 0);
    unsigned char centre[3] = {0, 0, 0};
    glReadPixels(SIZE / 2, SIZE / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, centre);
    printf("drew %u triangles, centre pixel %u %u %u\n", (unsigned)model->trianglecount, centre[0], centre[1],
           centre[2]);
    vyrFreeModel(model);
    return centre[0] == 255 && centre[1] == 255 && centre[2] == 255 ? 0 : 1;
}

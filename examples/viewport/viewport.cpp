// kasto_viewport: the scene under a fixed square volume, redrawn continuously; SPACE switches the
// viewport between the whole window and the largest square in its lower-left corner.
#include "scene.h"

#include <GL/glut.h>

#include <cstdlib>

namespace {

// The same viewing volume in both modes and for every window size.
const double kHalfExtent = 1.15;
const double kNear = -10, kFar = 10;

int fullViewport = 1;

void applyViewport(int width, int height)
{
    if (fullViewport)
        glViewport(0, 0, width, height);
    else if (width > height)
        glViewport(0, 0, height, height);
    else
        glViewport(0, 0, width, width);
}

void reshape(int width, int height)
{
    applyViewport(width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kHalfExtent, kHalfExtent, -kHalfExtent, kHalfExtent, kNear, kFar);
    applySceneState();
}

void idle()
{
    glutPostRedisplay();
}

void keyboard(unsigned char key, int, int)
{
    if (key != ' ')
        std::exit(0);
    fullViewport = !fullViewport;
    applyViewport(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
    glutPostRedisplay();
}

} // namespace

int main(int argc, char** argv)
{
    runScene(&argc, argv, "Viewport example - press SPACE for model aspect change", {reshape, idle, keyboard});
}

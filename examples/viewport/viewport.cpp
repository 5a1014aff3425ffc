// kasto_viewport [FILE]: the scene under a fixed square volume, redrawn continuously; SPACE switches
// the viewport between the whole window and the largest square in its lower-left corner.
#include "scene.h"

#include <GL/glut.h>

#include <cstdlib>

namespace {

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
    // The same square volume in both modes and for every window size.
    applySceneVolume(1.0f);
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

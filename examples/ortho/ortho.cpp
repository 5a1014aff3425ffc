// kasto_ortho [FILE]: the scene under an orthographic volume that SPACE switches between a fixed
// square, whose image stretches with the window, and one matched to the window's aspect ratio.
#include "scene.h"

#include <GL/glut.h>

#include <cstdlib>

namespace {

int fixedProjection = 1;

void applyProjection(int width, int height)
{
    // A window of zero height has no pixels and no finite ratio: leave the volume as it was.
    if (height <= 0)
        return;
    float ratio = float(width) / float(height);
    glViewport(0, 0, width, height);
    applySceneVolume(fixedProjection ? 1.0f : ratio);
}

void reshape(int width, int height)
{
    applyProjection(width, height);
    applySceneState();
}

void keyboard(unsigned char key, int, int)
{
    switch (key) {
    case ' ':
        fixedProjection = !fixedProjection;
        applyProjection(glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
        glutPostRedisplay();
        break;
    case 27:
        std::exit(0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    runScene(&argc, argv, "Ortho example - press SPACE for transformation aspect change, Esc for exit.",
             {reshape, nullptr, keyboard});
}

#include "scene.h"

#include "vyr.h"

#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* modelPath = "bronco.obj";
// Read on the first redraw, when the window's context exists for the textures, and kept for the life
// of the process.
VyrModel* sceneModel = nullptr;
VyrTextures* sceneTextures = nullptr;

void display()
{
    if (!sceneModel) {
        sceneModel = vyrReadOBJ(modelPath);
        prepareSceneModel(sceneModel);
        sceneTextures = vyrLoadTextures(sceneModel);
    }
    drawSceneFrame(sceneModel, kSceneAngle, VYR_SMOOTH_NORMALS | VYR_MATERIALS, sceneTextures);
    glutSwapBuffers();
}

} // namespace

void runScene(int* argc, char** argv, const char* title, const SceneCallbacks& callbacks)
{
    // Has to come before the count is tested: glutInit takes out the options it recognises and
    // lowers argc.
    glutInit(argc, argv);
    if (*argc > 2) {
        std::fprintf(stderr, "usage: %s [FILE]\n", argv[0]);
        std::exit(2);
    }
    if (*argc == 2)
        modelPath = argv[1];
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutCreateWindow(title);
    glutDisplayFunc(display);
    glutReshapeFunc(callbacks.reshape);
    if (callbacks.idle)
        glutIdleFunc(callbacks.idle);
    glutKeyboardFunc(callbacks.keyboard);
    glutMainLoop();
}

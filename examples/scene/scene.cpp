#include "scene.h"

#include "vyr.h"

#include <GL/glut.h>


namespace {

// Read on the first redraw and kept for the life of the process.
VyrModel* sceneModel = nullptr;

void drawSceneModel()
{
    if (!sceneModel) {
        sceneModel = vyrReadOBJ("bronco.obj");
        vyrFitUnitCube(sceneModel);
        vyrComputeFacetNormals(sceneModel);
        vyrVertexNormals(sceneModel, 90);
    }
    vyrDraw(sceneModel, VYR_SMOOTH_NORMALS | VYR_MATERIALS);
}

} // namespace

void runScene(int* argc, char** argv, const char* title, const SceneCallbacks& callbacks)
{
    glutInit(argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutCreateWindow(title);
    glutDisplayFunc(display);
    glutReshapeFunc(callbacks.reshape);
    if (callbacks.idle)
        glutIdleFunc(callbacks.idle);
    glutKeyboardFunc(callbacks.keyboard);
    glutMainLoop();
}

void applySceneState()
{
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

void display()
{
    const GLfloat pos[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Placed under the identity, the light stays where the viewer is, whatever the model does.
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glPopMatrix();
    glLoadIdentity();
    glRotatef(90, 0, 1, 0);
    drawSceneModel();
    glutSwapBuffers();
}

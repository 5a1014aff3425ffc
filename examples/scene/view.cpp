#include "view.h"

#include <GL/gl.h>

namespace {

const double kHalfExtent = 1.15;
const double kNear = -10, kFar = 10;

} // namespace

void prepareSceneModel(VyrModel* model)
{
    vyrFitUnitCube(model);
    vyrComputeFacetNormals(model);
    vyrVertexNormals(model, 90);
}

void applySceneVolume(float ratio)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Ratio 2 gives x -2.3..2.3 and y -1.15..1.15; ratio 0.5 gives x -1.15..1.15 and y -2.3..2.3.
    if (ratio > 1.0)
        glOrtho(-kHalfExtent * ratio, kHalfExtent * ratio, -kHalfExtent, kHalfExtent, kNear, kFar);
    else
        glOrtho(-kHalfExtent, kHalfExtent, -kHalfExtent / ratio, kHalfExtent / ratio, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
}

void applySceneState()
{
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
}

void drawSceneFrame(VyrModel* model, float angle, VyrMode mode, const VyrTextures* textures)
{
    const GLfloat pos[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Placed under the identity, the light stays where the viewer is, whatever the model does.
    glPushMatrix();
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glPopMatrix();
    glLoadIdentity();
    glRotatef(angle, 0, 1, 0);
    // Coordinates are asked for only where they exist, so that a model without them draws with no
    // warning, as it did before textures.
    if (textures && model->uvs)
        mode |= VYR_TEXCOORDS;
    vyrDrawTextured(model, mode, textures);
}

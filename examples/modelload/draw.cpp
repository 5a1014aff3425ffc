// Drawing: the whole model in immediate mode, or recorded into a display list. It calls the model
// library's public functions alone (the mode it draws under is one), so that a shared libvyr exports
// nothing else.
#include "base.h"

#include <GL/gl.h>

namespace {

void applyMaterial(const VyrMaterial& material, VyrMode mode)
{
    if (mode & VYR_MATERIALS) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material.diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
    }
    if (mode & VYR_COLORS)
        glColor3fv(material.diffuse);
}

void sendTriangle(const VyrModel* model, const VyrTriangle& triangle, VyrMode mode)
{
    if (mode & VYR_FLAT_NORMALS)
        glNormal3fv(&model->facetnorms[3 * size_t(triangle.facetidx)]);
    for (int c = 0; c < 3; c++) {
        if (mode & VYR_SMOOTH_NORMALS)
            glNormal3fv(&model->normals[3 * size_t(triangle.normalidx[c])]);
        if (mode & VYR_TEXCOORDS)
            glTexCoord2fv(&model->uvs[2 * size_t(triangle.uvidx[c])]);
        glVertex3fv(&model->vertices[3 * size_t(triangle.vertexidx[c])]);
    }
}

// What a group starts with when its faces carry materials of their own: its first face's, or, with
// no face to draw, the group's.
uint32_t firstMaterial(const VyrModel* model, const VyrGroup& group)
{
    return group.trianglecount ? vyrTriangleMaterial(model, group.triangleidx[0]) : group.material;
}

} // namespace

void vyrDraw(VyrModel* model, VyrMode mode)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    mode = vyrDrawMode(model, mode);

    if (mode & VYR_COLORS)
        glEnable(GL_COLOR_MATERIAL);
    else if (mode & VYR_MATERIALS)
        glDisable(GL_COLOR_MATERIAL);

    // The loop state lives in this frame, so drawing is reentrant and keeps no state of its own between
    // calls; what it leaves current in OpenGL is the caller's (see vyr.h).
    const bool colouring = (mode & (VYR_MATERIALS | VYR_COLORS)) != 0;
    const bool perTriangle = colouring && model->materialruns;
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        uint32_t current = perTriangle ? firstMaterial(model, *group) : group->material;
        if (colouring)
            applyMaterial(model->materials[current], mode);
        glBegin(GL_TRIANGLES);
        for (uint32_t i = 0; i < group->trianglecount; i++) {
            uint32_t triangle = group->triangleidx[i];
            // glMaterial and glColor may come between glBegin and glEnd: a switch costs no new batch.
            uint32_t material = perTriangle ? vyrTriangleMaterial(model, triangle) : current;
            if (material != current) {
                current = material;
                applyMaterial(model->materials[current], mode);
            }
            sendTriangle(model, model->triangles[triangle], mode);
        }
        glEnd();
    }
}

uint32_t vyrCompileList(VyrModel* model, VyrMode mode)
{
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    vyrDraw(model, mode);
    glEndList();
    return list;
}

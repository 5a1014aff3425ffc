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
    // With GL_COLOR_MATERIAL enabled by vyrDraw, the current colour feeds the lighting material.
    if (mode & VYR_COLORS)
        glColor3fv(material.diffuse);
}

// A vertex, under vertex colours after its colour.
void sendVertex(const VyrModel* model, uint32_t vertex, VyrMode mode)
{
    if (mode & VYR_VERTEX_COLORS)
        glColor3fv(&model->colors[3 * size_t(vertex)]);
    glVertex3fv(&model->vertices[3 * size_t(vertex)]);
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
        sendVertex(model, triangle.vertexidx[c], mode);
    }
}

// Vertex colours reach lit triangles through colour tracking: with materials the diffuse alone, so
// that each material keeps its ambient, specular and shininess; without, ambient and diffuse, as
// OpenGL tracks by default.
void trackVertexColours(VyrMode mode)
{
    glColorMaterial(GL_FRONT_AND_BACK, (mode & VYR_MATERIALS) ? GL_DIFFUSE : GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
}

// Segments and points have no normals, so they are drawn unlit. The enable state is saved and
// restored on OpenGL's own stack rather than read back, so that a display list restores what is
// enabled when it is replayed.
void sendLinesAndPoints(const VyrModel* model, VyrMode mode)
{
    const bool segments = model->segments && model->segmentcount;
    const bool points = model->points && model->pointcount;
    if (!segments && !points)
        return;
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    if (segments) {
        glBegin(GL_LINES);
        for (uint32_t s = 0; s < model->segmentcount; s++) {
            sendVertex(model, model->segments[s].vertexidx[0], mode);
            sendVertex(model, model->segments[s].vertexidx[1], mode);
        }
        glEnd();
    }
    if (points) {
        glBegin(GL_POINTS);
        for (uint32_t p = 0; p < model->pointcount; p++)
            sendVertex(model, model->points[p], mode);
        glEnd();
    }
    glPopAttrib();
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

    if (mode & VYR_VERTEX_COLORS)
        trackVertexColours(mode);
    else if (mode & VYR_COLORS)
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
    sendLinesAndPoints(model, mode);
}

uint32_t vyrCompileList(VyrModel* model, VyrMode mode)
{
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    // GL_COMPILE records without drawing and copies the vertex data now, so later changes to the
    // model don't reach the list. Mode warnings appear here, not on replay.
    vyrDraw(model, mode);
    glEndList();
    return list;
}

// Drawing: the whole model in immediate mode, or recorded into a display list, its materials with
// their textures (textures.cpp loads them) and their opacity. It calls the model library's public
// functions alone (the mode it draws under is one), so that a shared libvyr exports nothing else.
#include "base.h"

#include <GL/gl.h>

namespace {

// What one draw applies with each material beyond its colours.
struct Surface {
    const VyrTextures* textures; // null when the mode shows none
    bool saved;                  // the caller's texturing, blending and depth mask are on the attribute stack
    bool placed;                 // the caller's texture matrix is on its stack, under the map's placement
};

uint32_t textureOf(const Surface& surface, uint32_t material)
{
    if (!surface.textures || material >= surface.textures->count)
        return 0;
    return surface.textures->names[material];
}

// The caller's state is put back before every material and after the last, so that what one
// material turns on never reaches the next one or the caller; materials that need nothing of it
// send nothing.
void restoreSurface(Surface& surface)
{
    if (surface.placed) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
    }
    if (surface.saved)
        glPopAttrib();
    surface.saved = surface.placed = false;
}

// The diffuse map's -o and -s options: its coordinates scaled, then moved. The texture matrix is
// saved on its own stack, since no attribute bit holds it; the attribute stack puts the matrix mode
// back.
void placeMap(const VyrTextureMap& map, Surface& surface)
{
    if (!(map.given & (VYR_OPTION_O | VYR_OPTION_S)))
        return;
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    surface.placed = true;
    if (map.given & VYR_OPTION_O)
        glTranslatef(map.offset[0], map.offset[1], map.offset[2]);
    if (map.given & VYR_OPTION_S)
        glScalef(map.scale[0], map.scale[1], map.scale[2]);
}

void applySurface(const VyrMaterial& material, uint32_t texture, Surface& surface)
{
    restoreSurface(surface);
    bool blend = vyrMaterialTranslucent(&material);
    if (!texture && !blend)
        return;
    glPushAttrib(GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TRANSFORM_BIT);
    surface.saved = true;
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        placeMap(material.maps[VYR_MAP_KD], surface);
    }
    if (blend) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Triangles are drawn in the model's order, not sorted by depth: a translucent one that wrote
        // depth would hide whatever lies behind it and comes later, which looks opaque.
        glDepthMask(GL_FALSE);
    }
}

void applyMaterial(const VyrModel* model, uint32_t index, VyrMode mode, Surface& surface)
{
    const VyrMaterial& material = model->materials[index];
    // Lighting takes its alpha from the diffuse colour, so opacity travels there.
    const float withOpacity[4] = {material.diffuse[0], material.diffuse[1], material.diffuse[2], material.opacity};
    const float* diffuse = vyrMaterialTranslucent(&material) ? withOpacity : material.diffuse;
    if (mode & VYR_MATERIALS) {
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material.ambient);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, material.specular);
        glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, material.shininess);
    }
    if (mode & VYR_COLORS) {
        if (diffuse == material.diffuse)
            glColor3fv(diffuse);
        else
            glColor4fv(diffuse);
    }
    applySurface(material, textureOf(surface, index), surface);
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

void drawModel(VyrModel* model, VyrMode mode, const VyrTextures* textures)
{
    mode = vyrDrawMode(model, mode);

    if (mode & VYR_VERTEX_COLORS)
        trackVertexColours(mode);
    else if (mode & VYR_COLORS)
        glEnable(GL_COLOR_MATERIAL);
    else if (mode & VYR_MATERIALS)
        glDisable(GL_COLOR_MATERIAL);

    // The loop state lives in this frame, so drawing is reentrant and keeps no state of its own between
    // calls; what it leaves current in OpenGL is the caller's (see vyr.h).
    const VyrMode texturing = VYR_MATERIALS | VYR_TEXCOORDS;
    Surface surface{(mode & texturing) == texturing ? textures : nullptr, false, false};
    const bool colouring = (mode & (VYR_MATERIALS | VYR_COLORS)) != 0;
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        // A group starts in its first triangle's material, or, with none to draw, its own.
        uint32_t current = colouring && group->trianglecount ? vyrDrawnMaterial(model, group, 0) : group->material;
        if (colouring)
            applyMaterial(model, current, mode, surface);
        glBegin(GL_TRIANGLES);
        for (uint32_t i = 0; i < group->trianglecount; i++) {
            uint32_t triangle = group->triangleidx[i];
            uint32_t material = colouring ? vyrDrawnMaterial(model, group, i) : current;
            if (material != current) {
                // A material may bind a texture or save state, which no call between glBegin and
                // glEnd may do: the batch ends for it.
                glEnd();
                current = material;
                applyMaterial(model, current, mode, surface);
                glBegin(GL_TRIANGLES);
            }
            sendTriangle(model, model->triangles[triangle], mode);
        }
        glEnd();
    }
    restoreSurface(surface);
    sendLinesAndPoints(model, mode);
}

uint32_t compileList(VyrModel* model, VyrMode mode, const VyrTextures* textures)
{
    GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    drawModel(model, mode, textures);
    glEndList();
    return list;
}

} // namespace

void vyrDraw(VyrModel* model, VyrMode mode)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    drawModel(model, mode, nullptr);
}

void vyrDrawTextured(VyrModel* model, VyrMode mode, const VyrTextures* textures)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    drawModel(model, mode, textures);
}

uint32_t vyrCompileList(VyrModel* model, VyrMode mode)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    return compileList(model, mode, nullptr);
}

uint32_t vyrCompileTexturedList(VyrModel* model, VyrMode mode, const VyrTextures* textures)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    return compileList(model, mode, textures);
}

/* Every function that does not change a model takes it as const: compiled with the warnings as
   errors, a call that would drop the qualifier fails the build. Compiled only, since it draws. */
#include <stddef.h>
#include <stdlib.h>
#include <vyr.h>

void vyrUseConstModel(const VyrModel* model, const VyrTextures* textures, char** error)
{
    float dimensions[3], min[3], max[3];
    uint32_t materials[1];
    VyrGroup* group = vyrLookupGroup(model, "default");
    (void)group;
    (void)vyrFindMaterial(model, "default");
    (void)vyrDrawMode(model, VYR_MATERIALS);
    (void)vyrModelMode(model);
    (void)vyrTriangleMaterial(model, 0);
    vyrTriangleMaterials(model, materials);
    (void)vyrTriangleObject(model, 0);
    (void)vyrTriangleSmoothingGroup(model, 0);
    free(vyrMaterialDirectory(model));
    free(vyrMapPath(model, &model->materials[0], VYR_MAP_KD));
    vyrExtents(model, dimensions);
    vyrBounds(model, min, max);
    vyrWriteOBJ(model, "m.obj", VYR_SMOOTH_NORMALS);
    vyrWriteMTL(model, "m.obj", "m.mtl");
    (void)vyrSaveOBJ(model, "m.obj", VYR_SMOOTH_NORMALS, error);
    (void)vyrSaveOBJWith(model, "m.obj", VYR_SMOOTH_NORMALS, NULL, error);
    (void)vyrSaveMTL(model, "m.obj", "m.mtl", NULL, error);
    vyrDraw(model, VYR_SMOOTH_NORMALS);
    (void)vyrCompileList(model, VYR_SMOOTH_NORMALS);
    vyrDrawTextured(model, VYR_MATERIALS, textures);
    (void)vyrCompileTexturedList(model, VYR_MATERIALS, textures);
    vyrFreeTextures(vyrLoadTextures(model));
}

// Generated texture coordinates: planar projection onto x-z, and sphere map from the normals.
#include "base.h"

#include <cmath>
#include <cstdlib>

namespace {

// The new array is allocated before the old one is released, so that a failure leaves the model as
// it was.
float* replaceUvs(VyrModel* model, uint32_t count)
{
    float* uvs = vyr::allocateArray<float>(2 * (count + size_t(1)));
    std::free(model->uvs);
    model->uvcount = count;
    model->uvs = uvs;
    return uvs;
}

// Triangles outside every group keep their old uvidx.
void pointGroupedCorners(VyrModel* model, bool byNormal)
{
    for (const VyrGroup* group = model->groups; group; group = group->next)
        for (uint32_t i = 0; i < group->trianglecount; i++) {
            VyrTriangle& triangle = model->triangles[group->triangleidx[i]];
            for (int c = 0; c < 3; c++)
                triangle.uvidx[c] = byNormal ? triangle.normalidx[c] : triangle.vertexidx[c];
        }
}

} // namespace

void vyrPlanarTexCoords(VyrModel* model)
{
    VYR_ASSERT(model);
    float* uvs = vyr::exitOnOutOfMemory("vyrPlanarTexCoords", [&] { return replaceUvs(model, model->vertexcount); });
    if (model->vertexcount > 0) {
        float dimensions[3];
        vyrExtents(model, dimensions);
        float largest = vyrAbsf(vyrMaxf(vyrMaxf(dimensions[0], dimensions[1]), dimensions[2]));
        // All sizes 0 means every x and z is 0: scale 0 puts them all at the centre (0.5, 0.5).
        float scale = largest == 0 ? 0.0f : float(2.0 / largest);
        for (size_t i = 1; i <= model->vertexcount; i++) {
            const float* vertex = model->vertices + 3 * size_t(i);
            float x = scale * vertex[0];
            float z = scale * vertex[2];
            uvs[2 * size_t(i)] = float((x + 1.0) / 2.0);
            uvs[2 * size_t(i) + 1] = float((z + 1.0) / 2.0);
        }
    }
    pointGroupedCorners(model, false);
}

void vyrSphereTexCoords(VyrModel* model)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->normals);
    float* uvs = vyr::exitOnOutOfMemory("vyrSphereTexCoords", [&] { return replaceUvs(model, model->normalcount); });
    for (size_t i = 1; i <= model->normalcount; i++) {
        const float* n = model->normals + 3 * size_t(i);
        float x = n[0], y = n[1], z = n[2];
        float r = std::sqrt(z * z + y * y);
        float rho = std::sqrt(r * r + x * x);
        float theta = 0, phi = 0;
        if (r != 0) {
            // The fixed angles: phi is acos(0) rounded, the float nearest pi/2; theta is two float
            // steps below that, under asin(0) + offset (1.57079637f), as coordinates have always had it.
            phi = x == 0 ? 1.57079637f : std::acos(x / rho);
            theta = y == 0 ? 1.57079613f : float(std::asin(y / r) + 1.570796325);
        }
        uvs[2 * size_t(i)] = float(theta / 3.14159265);
        uvs[2 * size_t(i) + 1] = float(phi / 3.14159265);
    }
    pointGroupedCorners(model, true);
}

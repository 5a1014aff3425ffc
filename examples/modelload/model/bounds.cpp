// Bounds, fitting into the unit cube, scaling and winding reversal; nothing here allocates.
#include "base.h"

#include <cmath>
#include <utility>

namespace {

struct Bounds {
    float maximum[3];
    float minimum[3];
};

// The bounds vyrExtents and vyrFitUnitCube measure. Needs at least one vertex: both bounds start at
// vertex 1. A NaN coordinate fails both comparisons, so it never becomes a bound; a bound that
// starts as vertex 1's NaN takes the next number instead. vyrBounds has rules of its own (an axis
// without numbers, signed zeros), which fitting does not take: a model is fitted by its plain extents.
Bounds fittingBounds(const VyrModel* model)
{
    const float* vertices = model->vertices;
    Bounds bounds;
    for (int axis = 0; axis < 3; axis++)
        bounds.maximum[axis] = bounds.minimum[axis] = vertices[3 + axis];
    for (size_t i = 1; i <= model->vertexcount; i++) {
        for (int axis = 0; axis < 3; axis++) {
            float coordinate = vertices[3 * size_t(i) + axis];
            if (coordinate > bounds.maximum[axis] || std::isnan(bounds.maximum[axis]))
                bounds.maximum[axis] = coordinate;
            if (coordinate < bounds.minimum[axis] || std::isnan(bounds.minimum[axis]))
                bounds.minimum[axis] = coordinate;
        }
    }
    return bounds;
}

// |max| + |min|, which exceeds the span when an axis lies wholly on one side of 0.
float size(const Bounds& bounds, int axis)
{
    return vyrAbsf(bounds.maximum[axis]) + vyrAbsf(bounds.minimum[axis]);
}

void negate(float* vectors, uint32_t count)
{
    for (size_t i = 1; i <= count; i++)
        for (int axis = 0; axis < 3; axis++)
            vectors[3 * size_t(i) + axis] = -vectors[3 * size_t(i) + axis];
}

} // namespace

void vyrExtents(VyrModel* model, float* dimensions)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    VYR_ASSERT(dimensions);
    if (model->vertexcount == 0) {
        dimensions[0] = dimensions[1] = dimensions[2] = 0;
        return;
    }
    Bounds bounds = fittingBounds(model);
    for (int axis = 0; axis < 3; axis++)
        dimensions[axis] = size(bounds, axis);
}

void vyrBounds(const VyrModel* model, float min[3], float max[3])
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    VYR_ASSERT(min);
    VYR_ASSERT(max);
    // fmin and fmax return the number when one side is NaN, so starting from the infinities leaves
    // them only on an axis that has no number at all (fittingBounds, which starts at vertex 1, gives
    // NaN there, and vyrExtents and vyrFitUnitCube keep that).
    for (int axis = 0; axis < 3; axis++) {
        min[axis] = INFINITY;
        max[axis] = -INFINITY;
    }
    for (size_t i = 1; i <= model->vertexcount; i++) {
        for (int axis = 0; axis < 3; axis++) {
            float coordinate = model->vertices[3 * i + axis];
            min[axis] = std::fmin(min[axis], coordinate);
            max[axis] = std::fmax(max[axis], coordinate);
        }
    }
}

float vyrFitUnitCube(VyrModel* model)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    if (model->vertexcount == 0)
        return 1.0f;
    Bounds bounds = fittingBounds(model);
    float largest = vyrMaxf(vyrMaxf(size(bounds, 0), size(bounds, 1)), size(bounds, 2));
    // Every vertex is at the origin: already centred, and 2 / 0 would scale it to infinity.
    if (largest == 0)
        return 1.0f;
    float scale = 2.0f / largest;
    float centre[3];
    for (int axis = 0; axis < 3; axis++)
        centre[axis] = (bounds.maximum[axis] + bounds.minimum[axis]) / 2.0f;
    float* vertices = model->vertices;
    for (size_t i = 1; i <= model->vertexcount; i++) {
        // Stored between the steps, so the result is rounded as two separate operations.
        float* vertex = vertices + 3 * size_t(i);
        for (int axis = 0; axis < 3; axis++)
            vertex[axis] -= centre[axis];
        for (int axis = 0; axis < 3; axis++)
            vertex[axis] *= scale;
    }
    return scale;
}

void vyrScaleModel(VyrModel* model, float factor)
{
    for (size_t i = 1; i <= model->vertexcount; i++)
        for (int axis = 0; axis < 3; axis++)
            model->vertices[3 * size_t(i) + axis] *= factor;
}

void vyrFlipWinding(VyrModel* model)
{
    VYR_ASSERT(model);
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        VyrTriangle& triangle = model->triangles[t];
        std::swap(triangle.vertexidx[0], triangle.vertexidx[2]);
        if (model->normalcount != 0)
            std::swap(triangle.normalidx[0], triangle.normalidx[2]);
        if (model->uvcount != 0)
            std::swap(triangle.uvidx[0], triangle.uvidx[2]);
    }
    negate(model->facetnorms, model->facetnormcount);
    negate(model->normals, model->normalcount);
}

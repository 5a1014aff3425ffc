// Single-precision vector helpers for the geometry operations.
#include "base.h"
#include "vecmath.h"

#include <cmath>

// Dot product, normalization and nearness forward to the inline versions in vecmath.h; the other
// helpers compute here.
float vyrMaxf(float first, float second)
{
    return second > first ? second : first;
}

float vyrAbsf(float f)
{
    return f < 0 ? -f : f;
}

float vyrDot3(const float* u, const float* v)
{
    VYR_ASSERT(u);
    VYR_ASSERT(v);
    return vyr::dot3(u, v);
}

void vyrCross3(const float* u, const float* v, float* n)
{
    VYR_ASSERT(u);
    VYR_ASSERT(v);
    VYR_ASSERT(n);
    // n must not overlap u or v: n[0] is written before u[0] and v[0] are read below.
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
}

void vyrNormalize3(float* v)
{
    VYR_ASSERT(v);
    // A zero vector becomes NaNs, 0 divided by 0.
    vyr::normalize3(v);
}

bool vyrNear3(const float* first, const float* second, float tolerance)
{
    // The comparison is strict, so tolerance 0 rejects even equal vectors.
    return vyr::near3(first, second, tolerance);
}

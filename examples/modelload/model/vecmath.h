// The vector arithmetic of the public vyrNear3, vyrDot3 and vyrNormalize3, inline for the loops that
// call it once per vector or corner.
#ifndef VYR_VECMATH_H
#define VYR_VECMATH_H

#include <cmath>

namespace vyr {

// vyrNear3, vyrDot3 and vyrNormalize3, inline for the loops that call them once per vector or
// corner; the public functions are these, so both round alike.
inline bool near3(const float* first, const float* second, float tolerance)
{
    for (int axis = 0; axis < 3; axis++) {
        float difference = first[axis] - second[axis];
        // Written as "not below" so that a NaN difference counts as far.
        if (!((difference < 0 ? -difference : difference) < tolerance))
            return false;
    }
    return true;
}

inline float dot3(const float* u, const float* v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

inline void normalize3(float* v)
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

} // namespace vyr

#endif

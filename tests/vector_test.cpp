// Single-precision vector helpers.
#include "support.h"
#include "vyr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Compares bytes, because == takes 0.0f and -0.0f for equal.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(VectorScalars, MaxfReturnsTheFirstArgumentUnlessTheSecondIsStrictlyGreater)
{
    float one = 1.0f;
    float nan = std::nanf("");
    EXPECT_EQ(vyrMaxf(1, 2), 2);
    EXPECT_EQ(vyrMaxf(2, 1), 2);
    EXPECT_TRUE(sameBits(vyrMaxf(-0.0f, 0.0f), -0.0f)); // a tie gives the first
    // Comparisons with NaN are false, so the first argument comes back whichever side the NaN is
    // on.
    EXPECT_TRUE(std::isnan(vyrMaxf(nan, one)));
    EXPECT_EQ(vyrMaxf(one, nan), one);
}

TEST(VectorScalars, AbsfNegatesOnlyStrictlyNegativeValues)
{
    EXPECT_EQ(vyrAbsf(-2.5f), 2.5f);
    EXPECT_EQ(vyrAbsf(2.5f), 2.5f);
    // -0.0f < 0 is false, so the sign bit stays, whereas fabsf would clear it.
    EXPECT_TRUE(sameBits(vyrAbsf(-0.0f), -0.0f));
    EXPECT_TRUE(std::isnan(vyrAbsf(std::nanf(""))));
}

TEST(VectorProducts, DotAndCross)
{
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, a[3] = {1, 2, 3}, b[3] = {4, -5, 6};
    float n[3];
    vyrCross3(x, y, n);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(n[2], 1);
    // Swapping the operands flips the sign, which fixes the handedness.
    vyrCross3(y, x, n);
    EXPECT_EQ(n[2], -1);
    // 4 - 10 + 18, exact in single precision.
    EXPECT_EQ(vyrDot3(a, b), 12.0f);
}

TEST(VectorProducts, NormalizeScalesToUnitLengthAndTurnsZeroIntoNaN)
{
    float v[3] = {3, 4, 0};
    vyrNormalize3(v);
    // The length is 5, and the quotients 3 / 5 and 4 / 5 round to the same floats as these
    // literals.
    EXPECT_EQ(v[0], 0.6f);
    EXPECT_EQ(v[1], 0.8f);
    EXPECT_EQ(v[2], 0.0f);
    // Length 0 makes each component 0 / 0. A guard for zero vectors would change this tested
    // result.
    float zero[3] = {0, 0, 0};
    vyrNormalize3(zero);
    EXPECT_TRUE(std::isnan(zero[0]) && std::isnan(zero[1]) && std::isnan(zero[2]));
}

TEST(VectorNear, EveryComponentMustDifferByStrictlyLessThanTheTolerance)
{
    const float inf = INFINITY;
    // A NaN difference is below no tolerance, so it counts as far. In {0, 9, 0} the middle
    // component alone decides, although the other two are equal.
    const struct {
        float first[3], second[3], tolerance;
        bool near;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 1e-6f, true},
        {{1, 2, 3}, {1, 2, 3}, 0.0f, false},   // not even equal vectors with no tolerance
        {{1, 2, 3}, {1, 2, 3}, -1.0f, false},
        {{0.5f, 0, 0}, {0, 0, 0}, 0.5f, false}, // exactly the tolerance is not near
        {{0, 0, 0.4f}, {0, 0, 0}, 0.5f, true},
        {{0, 9, 0}, {0, 0, 0}, 0.5f, false},
        {{std::nanf(""), 0, 0}, {0, 0, 0}, 1.0f, false},
        {{inf, 0, 0}, {inf, 0, 0}, 1.0f, false}, // inf - inf is NaN
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first[0] << "," << c.first[1] << "," << c.first[2]
                                          << " tol " << c.tolerance);
        EXPECT_EQ(vyrNear3(c.first, c.second, c.tolerance), c.near);
    }
}

TEST(VectorPreconditions, NullVectorsFailTheAssertionNamingThem)
{
    const float v[3] = {1, 2, 3};
    // The assertion prints its own expression, so these strings are the parameter names: renaming
    // a parameter breaks the test.
    vyrtest::expectAssertionFailure("u", [&] { vyrDot3(nullptr, v); });
    vyrtest::expectAssertionFailure("v", [&] { vyrDot3(v, nullptr); });
    // Both inputs are valid here, which leaves the output pointer as the one that fails.
    vyrtest::expectAssertionFailure("n", [&] { vyrCross3(v, v, nullptr); });
    vyrtest::expectAssertionFailure("v", [&] { vyrNormalize3(nullptr); });
}

} // namespace

// A float's shortest text (vyrFloatText): the documented forms, and reading back as the same float
// whatever the stack held before the call.
#include "vyr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Leaves digits on the stack where the next call's locals lie, so that a text read past its end
// meets digits rather than the zeros of a fresh stack.
__attribute__((noinline)) void fillStackWithDigits()
{
    volatile char digits[4096];
    for (size_t i = 0; i < sizeof digits; i++)
        digits[i] = '8';
}

std::string floatText(float value)
{
    fillStackWithDigits();
    char text[16];
    size_t length = vyrFloatText(value, text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

TEST(FloatText, WritesTheShortestFormThatReadsBack)
{
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {
        {0.8f, "0.8"},
        {20.0f, "20"},
        {1e7f, "1e+07"},
        {67108870.0f, "67108870"},
        {123456792.0f, "123456790"},
        {-0.471552f, "-0.471552"}, // exponent -01, its text next to digits on the stack
        {3.5e-5f, "3.5e-05"},
        {-0.0f, "-0"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::quiet_NaN(), "-nan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(floatText(c.value), c.text);
    }
}

TEST(FloatText, EveryFiniteFloatReadsBackTheSame)
{
    std::mt19937 random(7);
    for (int i = 0; i < 100000; i++) {
        uint32_t bits = static_cast<uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            continue;
        std::string text = floatText(value);
        ASSERT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    }
}

} // namespace

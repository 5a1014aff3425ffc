// The exact "%f" text of a double and the shortest text of a float, without the locale.
#include "floattext.h"
#include "scan.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace vyr {

// The longest "%f" of a double: sign, the 309 digits of DBL_MAX, point and six decimals.
constexpr size_t kLongestNumber = 317;

#if defined(__cpp_lib_to_chars)
static char* putSixDecimals(char* at, double value)
{
    return std::to_chars(at, at + kLongestNumber, value, std::chars_format::fixed, 6).ptr;
}

// The number of significant digits of the shortest text that reads back as value.
int shortestPrecision(float value)
{
    char digits[64];
    char* end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::scientific).ptr;
    int precision = 0;
    for (const char* at = digits; at < end && *at != 'e'; at++)
        precision += isDigit(*at);
    return precision;
}

char* putGeneral(char* at, char* end, float value, int precision)
{
    return std::to_chars(at, end, value, std::chars_format::general, precision).ptr;
}
#else
// A standard library without the floating-point std::to_chars (WebAssembly's) writes the same bytes
// through printf, whose only locale there is the C locale, and which rounds as std::to_chars does.
static char* putSixDecimals(char* at, double value)
{
    char digits[kLongestNumber + 1];
    int length = std::snprintf(digits, sizeof digits, "%.6f", value);
    std::memcpy(at, digits, static_cast<size_t>(length));
    return at + length;
}

// As std::to_chars finds it: a precision reads back when its correctly rounded digits do, or, next
// to a power of two, where the gap below is half the gap above, a neighbour of them in the last digit.
int shortestPrecision(float value)
{
    const float magnitude = std::fabs(value);
    for (int precision = 1; precision < 9; precision++) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*e", precision - 1, static_cast<double>(magnitude));
        long long digits = 0;
        const char* at = text;
        for (; *at != 'e'; at++)
            if (isDigit(*at))
                digits = digits * 10 + (*at - '0');
        const int exponent = std::atoi(at + 1) - (precision - 1);
        for (long long candidate = digits - 1; candidate <= digits + 1; candidate++) {
            std::snprintf(text, sizeof text, "%llde%d", candidate, exponent);
            if (std::strtof(text, nullptr) == magnitude)
                return precision;
        }
    }
    return 9;
}

char* putGeneral(char* at, char* end, float value, int precision)
{
    int length = std::snprintf(at, static_cast<size_t>(end - at), "%.*g", precision, static_cast<double>(value));
    return at + length;
}
#endif

// "%f" of any double: the sign of NaN and infinity as glibc writes it ("-nan", "-inf"), every other
// value correctly rounded to six decimals by std::to_chars, as glibc rounds it.
char* putFixed(char* at, double value)
{
    if (std::isnan(value) || std::isinf(value)) {
        if (std::signbit(value))
            *at++ = '-';
        std::memcpy(at, std::isnan(value) ? "nan" : "inf", 3);
        return at + 3;
    }
    return putSixDecimals(at, value);
}

} // namespace vyr

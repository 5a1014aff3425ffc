// The exact "%f" text of a double and the shortest text of a float, without the locale.
#include "floattext.h"
#include "scan.h"
#include "vyr.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vyr {

// The longest "%f" of a double: sign, the 309 digits of DBL_MAX, point and six decimals.
constexpr size_t kLongestNumber = 317;

#if defined(__cpp_lib_to_chars)
static char* putSixDecimals(char* at, double value)
{
    return std::to_chars(at, at + kLongestNumber, value, std::chars_format::fixed, 6).ptr;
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

char* putGeneral(char* at, char* end, float value, int precision)
{
    int length = std::snprintf(at, static_cast<size_t>(end - at), "%.*g", precision, static_cast<double>(value));
    return at + length;
}
#endif

// The number of significant digits of the shortest text that reads back as value: those from its
// first digit other than 0 to its last other than 0, before any exponent.
int shortestPrecision(float value)
{
    char text[16];
    vyrFloatText(value, text);
    const char* mantissaEnd = text + std::strcspn(text, "e");
    const char* first = std::strpbrk(text, "123456789");
    if (!first || first >= mantissaEnd)
        return 1;
    const char* last = mantissaEnd - 1;
    while (!isDigit(*last) || *last == '0')
        last--;
    int precision = 0;
    for (const char* at = first; at <= last; at++)
        precision += isDigit(*at);
    return precision;
}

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

// Values as the library writes and reads them as words: a float's shortest text, and the words of
// the write modes that every binding takes.
#include "base.h"
#include "scan.h"
#include "vyr.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The fewest significant digits that read back as magnitude, a finite float not below 0 (no zeros at
// their end but a lone 0), and the decimal exponent of the first.
#if defined(__cpp_lib_to_chars)
void shortestDigits(float magnitude, std::string* digits, int* exponent)
{
    char text[32];
    char* end = std::to_chars(text, text + sizeof text - 1, magnitude, std::chars_format::scientific).ptr;
    *end = '\0'; // std::to_chars writes no end, and the exponent is read up to one
    const char* at = text;
    for (; at < end && *at != 'e'; at++)
        if (vyr::isDigit(*at))
            *digits += *at;
    *exponent = std::atoi(at + 1);
}
#else
// A standard library without the floating-point std::to_chars (WebAssembly's) finds them through
// printf, whose only locale there is the C locale, as std::to_chars finds them: a precision reads
// back when its correctly rounded digits do, or, next to a power of two, where the gap below is
// half the gap above, a neighbour of them in the last digit.
void shortestDigits(float magnitude, std::string* digits, int* exponent)
{
    for (int precision = 1;; precision++) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*e", precision - 1, static_cast<double>(magnitude));
        long long rounded = 0;
        const char* at = text;
        for (; *at != 'e'; at++)
            if (vyr::isDigit(*at))
                rounded = rounded * 10 + (*at - '0');
        const int power = std::atoi(at + 1);
        // The correctly rounded digits first: where they read back, std::to_chars takes them.
        for (long long candidate : {rounded, rounded - 1, rounded + 1}) {
            std::snprintf(text, sizeof text, "%llde%d", candidate, power - (precision - 1));
            if (precision == 9 || std::strtof(text, nullptr) == magnitude) {
                *digits = std::to_string(precision == 9 ? rounded : candidate);
                // A neighbour can carry into one digit more (999 + 1) or drop one (100 - 1).
                *exponent = power + static_cast<int>(digits->size()) - precision;
                while (digits->size() > 1 && digits->back() == '0')
                    digits->pop_back();
                return;
            }
        }
    }
}
#endif

// The digits in plain form, with zeros where the exponent puts them.
std::string plainForm(const std::string& digits, int exponent)
{
    const int count = static_cast<int>(digits.size());
    if (exponent >= count - 1)
        return digits + std::string(static_cast<size_t>(exponent - count + 1), '0');
    if (exponent >= 0)
        return digits.substr(0, size_t(exponent + 1)) + "." + digits.substr(size_t(exponent + 1));
    return "0." + std::string(size_t(-exponent - 1), '0') + digits;
}

// The digits in exponent form, as printf's "%e" writes the exponent (two digits at least).
std::string exponentForm(const std::string& digits, int exponent)
{
    char power[16];
    std::snprintf(power, sizeof power, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + power;
}

std::string shortestText(float value)
{
    const std::string sign = std::signbit(value) ? "-" : "";
    if (std::isnan(value))
        return sign + "nan";
    if (std::isinf(value))
        return sign + "inf";
    std::string digits;
    int exponent = 0;
    shortestDigits(std::fabs(value), &digits, &exponent);
    std::string plain = plainForm(digits, exponent);
    std::string scientific = exponentForm(digits, exponent);
    return sign + (scientific.size() < plain.size() ? scientific : plain);
}

// The words of vyrParseMode, in the order the tool's help lists them.
const struct ModeWord {
    const char* word;
    VyrMode bit;
} kModeWords[] = {{"flat", VYR_FLAT_NORMALS},
                  {"smooth", VYR_SMOOTH_NORMALS},
                  {"texcoords", VYR_TEXCOORDS},
                  {"colors", VYR_COLORS},
                  {"materials", VYR_MATERIALS}};

// The bit of the word of length letters at word, 0 for none.
VyrMode modeBit(const char* word, size_t length)
{
    for (const ModeWord& entry : kModeWords)
        if (std::strlen(entry.word) == length && std::memcmp(entry.word, word, length) == 0)
            return entry.bit;
    return 0;
}

} // namespace

size_t vyrFloatText(float value, char text[16])
{
    VYR_ASSERT(text);
    // The longest, "-1.17549435e-38", has 15 characters: nine digits, a point, a sign and "e-38".
    std::string shortest = shortestText(value);
    std::memcpy(text, shortest.c_str(), shortest.size() + 1);
    return shortest.size();
}

VyrMode vyrParseMode(const char* words, bool* known)
{
    VYR_ASSERT(words && known);
    VyrMode mode = 0;
    *known = true;
    for (const char* at = words;; at++) {
        size_t length = std::strcspn(at, ",");
        VyrMode bit = modeBit(at, length);
        if (!bit) {
            *known = false;
            return 0;
        }
        mode |= bit;
        at += length;
        if (!*at)
            return mode;
    }
}

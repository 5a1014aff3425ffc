// Numbers as OBJ and MTL text: exactly as printf's "%u" and "%f" write them in the C locale, without
// the locale, and a float's shortest text that reads back as the same float.
#ifndef VYR_FLOATTEXT_H
#define VYR_FLOATTEXT_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vyr {

inline constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                      "8081828384858687888990919293949596979899";


// Digits of n, written in place.
inline char* putUnsigned(char* at, uint32_t n)
{
    char* end = at + (n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : n < 100000 ? 5
                      : n < 1000000 ? 6 : n < 10000000 ? 7 : n < 100000000 ? 8 : n < 1000000000 ? 9 : 10);
    char* digits = end;
    while (n >= 100) {
        digits -= 2;
        std::memcpy(digits, kDigitPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10)
        std::memcpy(digits - 2, kDigitPairs + 2 * n, 2);
    else
        digits[-1] = static_cast<char>('0' + n);
    return end;
}

// "%f" of any double, written at at; returns the end. At most 317 bytes (sign, the 309 digits of
// DBL_MAX, point and six decimals).
char* putFixed(char* at, double value);
// The number of significant digits of the shortest text that reads back as value.
int shortestPrecision(float value);
// "%.*g" of value with precision significant digits, written at at, before end; returns the end.
char* putGeneral(char* at, char* end, float value, int precision);

// "%f" of a float, fast: a float times 10^6 is exact in a double (24 + 20 significant bits), so
// rounding that product to an integer rounds the float to six decimals exactly as printf does, ties
// to even, in the current rounding mode; adding and taking away 2^52 is that rounding, below 2^52.
// Larger magnitudes, NaN and infinity take the general way, and so does every float where
// arithmetic is carried out in more than double precision.
inline char* putFloat(char* at, float x)
{
#if FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1
    const double value = x;
    if (std::fabs(value) < 4.0e9) {
        const double scaled = value * 1e6;
        const double rounded = scaled >= 0 ? (scaled + 0x1p52) - 0x1p52 : (scaled - 0x1p52) + 0x1p52;
        // printf writes the sign of the value, also of one that rounds to zero and of -0.
        if (std::signbit(value))
            *at++ = '-';
        const uint64_t n = static_cast<uint64_t>(std::fabs(rounded)); // below 4e15
        at = putUnsigned(at, static_cast<uint32_t>(n / 1000000));
        const uint32_t fraction = static_cast<uint32_t>(n % 1000000);
        at[0] = '.';
        std::memcpy(at + 1, kDigitPairs + 2 * (fraction / 10000), 2);
        std::memcpy(at + 3, kDigitPairs + 2 * (fraction / 100 % 100), 2);
        std::memcpy(at + 5, kDigitPairs + 2 * (fraction % 100), 2);
        return at + 7;
    }
#endif
    return putFixed(at, x);
}

// "<keyword> %f %f %f\n" of three floats.
inline char* putTriple(char* at, const char* keyword, size_t keywordLength, const float* v)
{
    std::memcpy(at, keyword, keywordLength);
    at += keywordLength;
    at = putFloat(at, v[0]);
    *at++ = ' ';
    at = putFloat(at, v[1]);
    *at++ = ' ';
    at = putFloat(at, v[2]);
    *at++ = '\n';
    return at;
}

} // namespace vyr

#endif

// Number reading, the readers' only: the exact rules through the scanner (numbers.cpp), and the
// short forms that the fast path reads straight from the window, which give what the exact rules
// give wherever they read a number at all.
#ifndef VYR_NUMBERS_H
#define VYR_NUMBERS_H

#include "scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vyr {

// ---- Through the scanner ----
// Formatted number input. Each skips white space, consumes the longest prefix that could still
// begin a number of its syntax, and fails, keeping the output unchanged, when that prefix is not a
// whole number ("-", ".", "1e+" fail after consuming themselves); nothing after it is consumed.

// A decimal float: optional sign, digits with an optional fraction, optional exponent; no hex, no
// infinity or NaN words. Rounded to nearest like strtof.
bool readFloat(Scanner* scanner, float* value);

// readInteger (below) in every case: blanks or digits that run on into the next window, long numbers.
bool readIntegerAcrossWindows(Scanner* scanner, int64_t* value);

// An optionally signed decimal integer, saturated to the 64-bit range. Inline, since faces are
// mostly short integers: numbers that end inside the window are read without refill checks; below
// 19 digits the magnitude cannot saturate.
inline bool readInteger(Scanner* scanner, int64_t* value)
{
    const char* end = scanner->end;
    const char* at = blanksPassed(scanner);
    const char* digits = at < end && (*at == '-' || *at == '+') ? at + 1 : at;
    const char* limit = end - digits > 18 ? digits + 18 : end;
    const char* past = digits;
    int64_t magnitude = 0;
    for (; past < limit && isDigit(*past); past++)
        magnitude = magnitude * 10 + (*past - '0');
    if (past == end || isDigit(*past))
        return readIntegerAcrossWindows(scanner, value);
    scanner->cur = past;
    if (past == digits)
        return false;
    *value = *at == '-' ? -magnitude : magnitude;
    return true;
}

// ---- Short forms, from text in memory ----

// Bytes that readShortDecimal may look at: sign, 19 digits, point, e, sign, 3 digits, and the byte
// after them.
constexpr int kShortDecimalRoom = 27;

// A number of at most 19 digits and 3 exponent digits that starts at text, when a double gives it
// exactly: digits up to 2^53 and a power of ten up to 10^22 are exact doubles, so their one
// quotient or product is the correctly rounded double, and it lies in the normal float range.
// Rounding that double to float gives the correctly rounded float unless the double is itself
// half-way between two floats: the decimal may lie on either side of it. Those doubles, and every
// number outside these bounds, are left to the general path (false, nothing read). Reads at most
// kShortDecimalRoom bytes, and never past a byte that cannot continue the number, such as a line end.
bool readShortDecimal(const char* text, const char** past, float* value);

// The value of mantissa x 10^scale as readShortDecimal gives it, false where it leaves the number
// to the general path. Inline: the fast path calls it for every number of a vertex line.
inline bool shortDecimalValue(uint64_t mantissa, int scale, bool negative, float* value)
{
    // The powers of ten that are exact doubles.
    static constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Up to 2^24 digits and 10^10 both are exact floats: their quotient in float is already the
    // correctly rounded float, and a float division takes less time than a double one.
    static constexpr float kExactFloatPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
    if (mantissa <= uint64_t{1} << 24 && scale <= 0 && scale >= -10) {
        float quotient = static_cast<float>(mantissa) / kExactFloatPowersOfTen[-scale];
        *value = negative ? -quotient : quotient;
        return true;
    }
    if (mantissa > uint64_t{1} << 53 || scale < -44 || scale > 44)
        return false;
    double exact = static_cast<double>(mantissa);
    // One exact power of ten rounds once, correctly; beyond 10^22 a second one rounds again, which
    // leaves the double within two units of its last place from the true value, four allowed (exponents written
    // as 1.9372012e-17 take this way).
    int first = std::max(-22, std::min(22, scale)), second = scale - first;
    exact = first < 0 ? exact / kExactPowersOfTen[-first] : exact * kExactPowersOfTen[first];
    if (second != 0)
        exact = second < 0 ? exact / kExactPowersOfTen[-second] : exact * kExactPowersOfTen[second];
    uint64_t bits;
    std::memcpy(&bits, &exact, sizeof bits);
    // The 29 bits below float precision: a half-way double has 1 followed by 28 zeros there, and the
    // true value may lie on the other side of half-way when the double is within its error of it.
    // Those precisions hold for normal floats only, whose range the margin keeps clear of.
    int64_t fromHalfWay = static_cast<int64_t>(bits & 0x1fffffff) - 0x10000000;
    uint64_t margin = second == 0 ? 0 : 4;
    if (static_cast<uint64_t>(fromHalfWay < 0 ? -fromHalfWay : fromHalfWay) <= margin ||
        (second != 0 && !(exact >= 1e-37 && exact <= 1e37)))
        return false;
    float rounded = static_cast<float>(exact);
    *value = negative ? -rounded : rounded;
    return true;
}

// The fast path's readers of digit words, corner numbers and decimals, below, are static: GCC makes
// the loops that inline them a little longer from functions of external linkage.

// The value of eight digit values, one a byte, the first in the lowest byte.
static inline uint64_t eightDigits(uint64_t digits)
{
    digits = (digits * 2561) >> 8;
    digits = ((digits & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
    return ((digits & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
}

// How many of the eight digit values of digits (bytes xor '0', the first in the lowest byte) lead
// as digits.
static inline __attribute__((always_inline)) int digitRun(uint64_t digits)
{
    // A byte is a digit when it and it plus 6 are below 16; a carry out of a byte that is no digit
    // only disturbs the bytes after it.
    uint64_t nonDigits = (digits | (digits + 0x0606060606060606u)) & 0xF0F0F0F0F0F0F0F0u;
    return nonDigits ? __builtin_ctzll(nonDigits) >> 3 : 8;
}

// The digit values of the eight bytes at at, one a byte, and how many of them lead as digits.
static inline __attribute__((always_inline)) int leadingDigits(const char* at, uint64_t* digits)
{
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    *digits = word ^ 0x3030303030303030u;
    return digitRun(*digits);
}

// The run of up to seven digits at at, read as one word without a branch per digit: its length,
// with its value in *value; -1 when eight bytes cannot be read before end or all eight are digits.
static inline __attribute__((always_inline)) int readDigitWord(const char* at, const char* end, uint64_t* value)
{
    if (end - at < 8)
        return -1;
    uint64_t digits;
    int length = leadingDigits(at, &digits);
    if (length == 8)
        return -1;
    *value = length == 0 ? 0 : eightDigits(digits << (8 * (8 - length)));
    return length;
}

// Past 1 to 9 digits at at, their value in *value; null when there are none or more.
static inline __attribute__((always_inline)) const char* readMagnitude(const char* at, const char* end, int64_t* value)
{
    uint64_t word;
    int length = readDigitWord(at, end, &word);
    if (length == 0)
        return nullptr;
    if (length > 0) {
        *value = static_cast<int64_t>(word);
        return at + length;
    }
    const char* digits = at;
    int64_t magnitude = 0;
    for (; isDigit(*at) && at - digits < 10; at++)
        magnitude = magnitude * 10 + (*at - '0');
    if (at == digits || at - digits > 9)
        return nullptr;
    *value = magnitude;
    return at;
}

// A corner number: an optional '-' and 1 to 9 digits, so that it cannot saturate. Relative numbers
// are rare: they take a branch of their own.
static inline __attribute__((always_inline)) const char* readIndex(const char* at, const char* end, int64_t* value)
{
    if (__builtin_expect(*at != '-', 1))
        return readMagnitude(at, end, value);
    at = readMagnitude(at + 1, end, value);
    if (at)
        *value = -*value;
    return at;
}

// Past the corner number at at as readIndex reads it, without its value; null where it reads none.
static inline const char* indexPassed(const char* at, const char* end)
{
    const char* digits = at + (*at == '-');
    uint64_t values;
    int length = end - digits >= 8 ? leadingDigits(digits, &values) : 8;
    if (length < 8)
        return length > 0 ? digits + length : nullptr;
    int64_t ignored;
    return readIndex(at, end, &ignored);
}

// The powers of ten that scale a fraction of up to seven digits.
constexpr uint64_t kFractionScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The form "%f" gives a number below 10 in magnitude: an optional '-', a digit, the point and six
// digits, then a byte that cannot continue the number; read from one word, to the value readDecimal
// gives it. Null for every other form.
static inline __attribute__((always_inline)) const char* readSixDecimals(const char* at, const char* end, float* value)
{
    bool negative = *at == '-';
    at += negative;
    if (end - at < 9)
        return nullptr;
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    uint64_t digits = word ^ 0x3030303030303030u;
    // With the point's byte cleared, all eight must be digits.
    uint64_t others = digits & ~uint64_t{0xFF00};
    if (((digits >> 8) & 0xFF) != ('.' ^ '0') || digitRun(others) != 8 || isDigit(at[8]) || at[8] == 'e' ||
        at[8] == 'E')
        return nullptr;
    // The whole digit moved into the point's byte: the seven digits read as one number.
    uint64_t mantissa = eightDigits((others & ~uint64_t{0xFF}) | ((others & 0xFF) << 8));
    return shortDecimalValue(mantissa, -6, negative, value) ? at + 8 : nullptr;
}

// A number as readShortDecimal reads it, the digits before and after the point a word each, as
// "%f" writes them; other forms (exponents, eight digits or more in a row) through readShortDecimal.
static inline __attribute__((always_inline)) const char* readDecimal(const char* at, const char* end, float* value)
{
    if (const char* past = readSixDecimals(at, end, value))
        return past;
    const char* start = at;
    bool negative = *at == '-';
    at += *at == '-' || *at == '+';
    uint64_t whole, fraction = 0;
    // Most coordinates have one digit before the point: its value needs no word of digits.
    bool oneDigit = isDigit(at[0]) && at[1] == '.';
    int wholeDigits = oneDigit ? 1 : readDigitWord(at, end, &whole), fractionDigits = 0;
    if (oneDigit)
        whole = static_cast<uint64_t>(at[0] - '0');
    if (wholeDigits >= 0 && at[wholeDigits] == '.')
        fractionDigits = readDigitWord(at + wholeDigits + 1, end, &fraction);
    if (wholeDigits < 0 || fractionDigits < 0 || wholeDigits + fractionDigits == 0) {
        const char* past;
        return readShortDecimal(start, &past, value) ? past : nullptr;
    }
    at += wholeDigits + (at[wholeDigits] == '.' ? 1 + fractionDigits : 0);
    if (*at == 'e' || *at == 'E') {
        const char* past;
        return readShortDecimal(start, &past, value) ? past : nullptr;
    }
    return shortDecimalValue(whole * kFractionScales[fractionDigits] + fraction, -fractionDigits, negative, value) ? at
                                                                                                                : nullptr;
}

} // namespace vyr

#endif

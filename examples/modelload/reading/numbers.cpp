// Number reading through the scanner, and the short decimals the fast path reads from the window.
#include "numbers.h"
#include "scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <new>

namespace vyr {

namespace {

// The C locale's number rules whatever the program's locale, made once.
locale_t cLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (!c)
        throw std::bad_alloc();
    return c;
}

// Significant digits of a decimal number, enough of them to round any float correctly: a float
// half-way point has at most 113 significant digits, and a sticky digit stands for dropped ones.
constexpr int kMaxDigits = 120;

struct Decimal {
    char digits[kMaxDigits];
    int count;
    bool sticky;    // a nonzero digit was dropped after the kept ones
    int64_t point;  // value = 0.digits x 10^point
};

void addDigit(Decimal* decimal, int c, bool integerPart)
{
    if (decimal->count == 0 && c == '0') {
        if (!integerPart)
            decimal->point--;
        return;
    }
    if (integerPart)
        decimal->point++;
    if (decimal->count < kMaxDigits)
        decimal->digits[decimal->count++] = static_cast<char>(c);
    else if (c != '0')
        decimal->sticky = true;
}

// The powers of ten that are exact floats.
const float kPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

float decimalValue(const Decimal& decimal, bool negative)
{
    if (decimal.count == 0)
        return negative ? -0.0f : 0.0f;
    int64_t scale = decimal.point - decimal.count;
    if (decimal.count <= 7 && !decimal.sticky && scale >= -10 && scale <= 10) {
        // Mantissa and power of ten are exact floats, so one operation rounds correctly.
        int32_t mantissa = 0;
        for (int i = 0; i < decimal.count; i++)
            mantissa = mantissa * 10 + (decimal.digits[i] - '0');
        float value = static_cast<float>(mantissa);
        value = scale < 0 ? value / kPowersOfTen[-scale] : value * kPowersOfTen[scale];
        return negative ? -value : value;
    }
    // Beyond any float's range either way, so the clamp changes no result.
    long long exponent = std::max<int64_t>(-100000, std::min<int64_t>(100000, decimal.point));
    char text[kMaxDigits + 32];
    std::snprintf(text, sizeof text, "%s0.%.*s%se%lld", negative ? "-" : "", decimal.count, decimal.digits,
                  decimal.sticky ? "1" : "", exponent);
    return strtof_l(text, nullptr, cLocale());
}

// The run of digits at the cursor, window by window; false when there is none.
bool readDigits(Scanner* scanner, Decimal* decimal, bool integerPart)
{
    bool any = false;
    do {
        const char* at = scanner->cur;
        for (; at < scanner->end && isDigit(*at); at++)
            addDigit(decimal, *at, integerPart);
        any = any || at != scanner->cur;
        scanner->cur = at;
    } while (scanner->cur == scanner->end && refillScanner(scanner) && isDigit(*scanner->cur));
    return any;
}

// Digits of an exponent, saturated far beyond any float's range.
bool readExponent(Scanner* scanner, int64_t* exponent)
{
    int c = peekChar(scanner);
    bool negative = c == '-';
    if (c == '+' || c == '-') {
        scanner->cur++;
        c = peekChar(scanner);
    }
    if (!isDigit(c))
        return false;
    int64_t magnitude = 0;
    do {
        magnitude = std::min<int64_t>(magnitude * 10 + (c - '0'), 1000000000);
        scanner->cur++;
        c = peekChar(scanner);
    } while (isDigit(c));
    *exponent = negative ? -magnitude : magnitude;
    return true;
}

// Skips blanks and takes an optional sign; true for '-'. *c is the character after it.
bool readSign(Scanner* scanner, int* c)
{
    skipBlanks(scanner);
    *c = peekChar(scanner);
    bool negative = *c == '-';
    if (*c == '+' || *c == '-') {
        scanner->cur++;
        *c = peekChar(scanner);
    }
    return negative;
}

} // namespace

bool readShortDecimal(const char* text, const char** past, float* value)
{
    bool negative = *text == '-';
    const char* at = text + (*text == '-' || *text == '+');
    uint64_t mantissa = 0;
    int digits = 0, scale = 0;
    for (; isDigit(*at) && digits < 19; at++, digits++)
        mantissa = mantissa * 10 + static_cast<uint64_t>(*at - '0');
    if (*at == '.')
        for (at++; isDigit(*at) && digits < 19; at++, digits++, scale--)
            mantissa = mantissa * 10 + static_cast<uint64_t>(*at - '0');
    if (digits == 0 || isDigit(*at))
        return false;
    if (*at == 'e' || *at == 'E') {
        const char* exponentAt = at + 1;
        bool negativeExponent = *exponentAt == '-';
        exponentAt += *exponentAt == '-' || *exponentAt == '+';
        if (!isDigit(*exponentAt))
            return false;
        int exponent = 0;
        for (int n = 0; isDigit(*exponentAt) && n < 3; exponentAt++, n++)
            exponent = exponent * 10 + (*exponentAt - '0');
        if (isDigit(*exponentAt))
            return false;
        scale += negativeExponent ? -exponent : exponent;
        at = exponentAt;
    }
    if (!shortDecimalValue(mantissa, scale, negative, value))
        return false;
    *past = at;
    return true;
}

bool readFloat(Scanner* scanner, float* value)
{
    // Most numbers are short and lie well inside the window: read them without refill checks, and
    // leave everything else to the general path below.
    const char* at = blanksPassed(scanner);
    if (scanner->end - at >= kShortDecimalRoom && readShortDecimal(at, &at, value)) {
        scanner->cur = at;
        return true;
    }
    int c;
    bool negative = readSign(scanner, &c);
    Decimal decimal;
    decimal.count = 0;
    decimal.sticky = false;
    decimal.point = 0;
    bool anyDigit = isDigit(c);
    readDigits(scanner, &decimal, true);
    if (peekChar(scanner) == '.') {
        scanner->cur++;
        anyDigit = readDigits(scanner, &decimal, false) || anyDigit;
    }
    c = peekChar(scanner);
    if (!anyDigit)
        return false;
    if (c == 'e' || c == 'E') {
        scanner->cur++;
        int64_t exponent = 0;
        if (!readExponent(scanner, &exponent))
            return false;
        decimal.point += exponent;
    }
    *value = decimalValue(decimal, negative);
    return true;
}

bool readIntegerAcrossWindows(Scanner* scanner, int64_t* value)
{
    int c;
    bool negative = readSign(scanner, &c);
    if (!isDigit(c))
        return false;
    // Below this, one more digit cannot pass INT64_MAX.
    constexpr int64_t kSafe = (INT64_MAX - 9) / 10;
    int64_t magnitude = 0;
    do {
        const char* at = scanner->cur;
        for (; at < scanner->end && isDigit(*at); at++) {
            int digit = *at - '0';
            if (magnitude < kSafe)
                magnitude = magnitude * 10 + digit;
            else
                magnitude = magnitude > (INT64_MAX - digit) / 10 ? INT64_MAX : magnitude * 10 + digit;
        }
        scanner->cur = at;
    } while (scanner->cur == scanner->end && refillScanner(scanner) && isDigit(*scanner->cur));
    *value = negative ? -magnitude : magnitude;
    return true;
}

} // namespace vyr

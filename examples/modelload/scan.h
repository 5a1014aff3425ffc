// The scanner both readers read through (scan.cpp): a bounded window over a file or memory, tokens,
// lines and numbers. The low-level reading rules live here and only here.
#ifndef VYR_SCAN_H
#define VYR_SCAN_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vyr.h"

namespace vyr {

// Bytes in memory standing in for a file.
struct MemoryFile {
    const char* data;
    size_t size;
};

// Large enough that refills cost nothing next to the scanning, small enough to stay in the core's
// second-level cache beside the arrays being filled: a window four times as large reads slower.
constexpr size_t kBlockSize = 64 * 1024;

// One token or rest of a line, with its terminating zero: the readers' only text storage.
constexpr size_t kLineSize = 128;

// A bounded window over a file or a memory buffer, moved forward block by block; the reading rules
// of both readers work through it, so that a token or number may straddle any block boundary.
struct Scanner {
    const char* cur = nullptr;    // next unread byte of the window
    const char* end = nullptr;    // end of the window
    const char* window = nullptr; // start of the window
    uint64_t windowOffset = 0;    // offset of window[0] in the input
    FILE* file = nullptr;         // owned; read into block. Null for memory and callbacks
    long fileStart = 0;           // where the text of file begins: after a byte order mark
    const VyrFileAccess* access = nullptr; // the callbacks, when they are read; null otherwise
    const char* path = nullptr;   // what access opens again at a rewind: the caller's, kept valid
    void* handle = nullptr;       // access's open file, closed by the scanner; null when not open
    uint64_t size = 0;            // of the input, for progress, the thread count and the chunk size; 0 when unknown
    MemoryFile memory = {nullptr, 0};
    size_t taken = 0;             // bytes of memory passed on so far
    size_t blockSize = 0;
    std::vector<char> block;
    bool readFailed = false;      // a read error: the input counts as one that cannot be opened

    Scanner() = default;
    Scanner(const Scanner&) = delete;
    Scanner& operator=(const Scanner&) = delete;
    ~Scanner()
    {
        if (file)
            std::fclose(file);
        if (handle)
            access->close(handle, access->user);
    }
};

enum OpenResult { OPENED, CANNOT_OPEN, NOT_REREADABLE };

// Opens path for reading: memory in its place when memory is given, else through access when it is
// given (path must then stay valid while the scanner is open: a rewind opens it again), else as a
// text file on disk. Windows hold blockSize bytes (0 counts as 1). Both readers read their input
// twice, so anything on disk but a regular file or a block device (a pipe, a FIFO, a terminal) is
// refused without waiting for a writer: NOT_REREADABLE. A UTF-8 byte order mark at the start is
// skipped, now and at every rewind. The size of a file read through access is unknown: 0.
OpenResult openScanner(Scanner* scanner, const char* path, const VyrFileAccess* access, const MemoryFile* memory,
                       size_t blockSize);
// Memory that fits into blockSize is seen directly; larger memory through copied windows, so that a
// read past a window shows up under the address sanitizer.
void startScanner(Scanner* scanner, MemoryFile memory, size_t blockSize);
// Back to the start of the input; false when the file cannot be rewound (or, read through access,
// opened again).
bool rewindScanner(Scanner* scanner);
// To offset of the input, as if read up to there; false when the file cannot be positioned. Input
// read through access is read again from its start up to there.
bool seekScanner(Scanner* scanner, uint64_t offset);
// Where the first line that starts at or after offset starts, looking at most reach bytes from
// offset - 1 for its beginning; offset itself when none is found there.
uint64_t lineStartAfter(Scanner* scanner, uint64_t offset, uint64_t reach);
// Skips the blanks at the cursor, as reading a token does, and returns the offset where it stops.
uint64_t tokenOffset(Scanner* scanner);
// Moves the window on; false at the end of the input.
bool refillScanner(Scanner* scanner);
// Makes up to want bytes visible from the cursor, carrying the unread rest of the window over a
// refill, and returns how many are (fewer only at the end of the input). want is at most kCarry.
constexpr size_t kCarry = 3;
size_t makeVisible(Scanner* scanner, size_t want);
// Carries the unread rest of the window, when it is at most kWindowCarry bytes, to the start of the
// window and reads on after it, so that a line cut by the window's end is seen whole; false when
// nothing more can be read or the rest is too long.
constexpr size_t kWindowCarry = 1024;
bool carryWindow(Scanner* scanner);
// Whether nothing can be read after the window: it holds the rest of the input. Reads on after a
// rest of at most kWindowCarry bytes to tell, as carryWindow does; false after a longer rest.
bool windowHoldsRest(Scanner* scanner);

inline int peekChar(Scanner* scanner)
{
    if (scanner->cur == scanner->end && !refillScanner(scanner))
        return EOF;
    return static_cast<unsigned char>(*scanner->cur);
}

inline uint64_t scanOffset(const Scanner& scanner)
{
    return scanner.windowOffset + static_cast<uint64_t>(scanner.cur - scanner.window);
}

// Blank, tab, line end, vertical tab, form feed or carriage return, as formatted input knows them.
inline bool isBlank(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

// A backslash directly before a line end continues the line: for the data it separates, it is one
// more blank. Bytes 0 (not a continuation), 2 ("\\\n") or 3 ("\\\r\n") of it at at; limit bounds the look.
inline size_t continuationAt(const char* at, const char* limit)
{
    if (*at != '\\' || limit - at < 2)
        return 0;
    if (at[1] == '\n')
        return 2;
    return limit - at >= 3 && at[1] == '\r' && at[2] == '\n' ? 3 : 0;
}

// Where the blanks at the cursor end, inside the window; the end of the window when the window
// ends too early to tell whether a backslash there continues the line, so that every caller takes
// its path across windows.
inline const char* blanksPassed(const Scanner* scanner)
{
    const char* at = scanner->cur;
    const char* end = scanner->end;
    for (;;) {
        while (at < end && isBlank(static_cast<unsigned char>(*at)))
            at++;
        if (at == end || *at != '\\')
            return at;
        if (end - at < static_cast<ptrdiff_t>(kCarry))
            return end;
        size_t continuation = continuationAt(at, end);
        if (continuation == 0)
            return at;
        at += continuation;
    }
}

// readToken (below) in every case: blanks or a token that run on into the next window.
bool readTokenAcrossWindows(Scanner* scanner, char* token);

// Skips white space, then reads at most kLineSize - 1 non-blank bytes; a longer run is cut and its
// rest is the next token. False at the end of the input. Inline, since every line begins with one:
// a token that ends inside the window is read without refill checks.
inline bool readToken(Scanner* scanner, char* token)
{
    const char* end = scanner->end;
    const char* start = blanksPassed(scanner);
    const char* at = start;
    const char* limit = static_cast<size_t>(end - start) > kLineSize - 1 ? start + (kLineSize - 1) : end;
    size_t length = 0;
    for (; at < limit && !isBlank(static_cast<unsigned char>(*at)); at++)
        token[length++] = *at;
    if (at == end || length == 0)
        return readTokenAcrossWindows(scanner, token);
    token[length] = '\0';
    scanner->cur = at;
    return true;
}

// Reads the rest of the line up to and including its line end, at most kLineSize - 1 bytes, and
// returns how many; zero only at the end of the input.
size_t readLine(Scanner* scanner, char* line);
// A line read that is thrown away.
void skipLine(Scanner* scanner);

// Formatted number input. Each skips white space, consumes the longest prefix that could still
// begin a number of its syntax, and fails, keeping the output unchanged, when that prefix is not a
// whole number ("-", ".", "1e+" fail after consuming themselves); nothing after it is consumed.
// A decimal float: optional sign, digits with an optional fraction, optional exponent; no hex, no
// infinity or NaN words. Rounded to nearest like strtof.
bool readFloat(Scanner* scanner, float* value);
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

// Consumes the next byte when it is expected; nothing else.
inline bool readExpected(Scanner* scanner, char expected)
{
    if (peekChar(scanner) != static_cast<unsigned char>(expected))
        return false;
    scanner->cur++;
    return true;
}

// 1 + the number of line ends before offset; rewinds and rereads the input, for error messages.
uint32_t lineAt(Scanner* scanner, uint64_t offset);

// The name of an mtllib, usemtl or newmtl line, in place in the rest of the line: its second word
// when it has two or more, its only word, or the line unchanged when it has none.
char* lineName(char* line);
// The name of an o line, in place in the rest of the line: all of it, less the blanks (the line end
// included) at either end, so that a name may hold blanks.
char* trimmedName(char* line);
// The smoothing group of an s line from the rest of the line: its first word's number when that word
// is decimal digits alone (at most UINT32_MAX), else 0, as "off" is.
uint32_t smoothingGroupOf(const char* line);

} // namespace vyr

#endif

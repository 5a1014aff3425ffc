// The scanner both readers read through (scan.cpp): a bounded window over a file or memory, and the
// rules for blanks, tokens and lines. Numbers are read by numbers.h.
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
// Skips the blanks at the cursor, continued line ends included, across windows.
void skipBlanks(Scanner* scanner);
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

} // namespace vyr

#endif

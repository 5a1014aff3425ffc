// Helpers shared by the library's source files; not installed, not part of the interface.
#ifndef VYR_INTERNAL_H
#define VYR_INTERNAL_H

#include "vyr.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Preconditions are programming errors: checked in every build type, Release included, so that a
// null model is never dereferenced silently.
#define VYR_ASSERT(expr) \
    ((expr) ? (void)0 : vyr::assertionFailed(#expr, __FILE__, __LINE__, __func__))

namespace vyr {

[[noreturn]] void assertionFailed(const char* expr, const char* file, int line, const char* function);

// A fatal error travels up as this record; only the public entry points print it and end the
// process, so the cores can be tested and fuzzed in process.
struct Error {
    bool failed;
    FILE* stream;       // where the entry point prints it: stderr, or stdout for unknown tokens
    std::string message; // the whole line, line end included; as long as the paths in it
};

// Records the first failure only: later ones are consequences of it.
void fail(Error* error, FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Prints a failed error on its stream and ends the process with status 1; returns otherwise.
void exitOnError(const Error& error);

// The writers without the process exit: false, with error set, when a file could not be written;
// any earlier file of the same name is then left as it was.
bool writeObj(VyrModel* model, const char* filename, VyrMode mode, Error* error);
bool writeMtl(VyrModel* model, const char* objpath, const char* mtlname, Error* error);

// A malloc'ed copy of text, so that C callers may free it.
char* copyString(const char* text);

// Drawing and writing reconcile a mode with the model by the same seven checks, in this order, each
// with its caller's own line: flat normals without facet normals, smooth normals without normals,
// texture coordinates without them, flat with smooth (smooth wins), colours without materials,
// materials without them, colours with materials (materials win). Each check that fires prints its
// line on standard output and clears one bit; the later checks see what the earlier ones left.
VyrMode reconcileMode(const VyrModel* model, VyrMode mode, const char* const (&warnings)[7]);

// ---- Reading (scan.cpp, readobj.cpp, readmtl.cpp) ----

// Bytes in memory standing in for a file.
struct MemoryFile {
    const char* data;
    size_t size;
};

// Where the readers take their files from: disk (Files{}), or memory that answers every path.
struct Files {
    bool inMemory;
    MemoryFile obj;        // the OBJ file, whatever its path, when inMemory
    const MemoryFile* mtl; // every material library, whatever its path, when inMemory; null: none opens
};

// Large enough that refills cost nothing next to the scanning, small enough to stay in cache.
constexpr size_t kBlockSize = 256 * 1024;

// The OBJ reader without its fatal exit: the model, or null with error filled and everything
// released. blockSize is the scanner's window (kBlockSize; tests make it tiny to cross boundaries).
VyrModel* readObj(const char* path, const Files& files, size_t blockSize, Error* error);

// The MTL reader without its fatal exit: replaces model->materials with the table of name, looked
// for beside model->filepath; false with error filled when the library cannot be read, and then the
// model keeps its earlier table.
bool readMtl(VyrModel* model, const char* name, const Files& files, size_t blockSize, Error* error);

// One token or rest of a line, with its terminating zero: the readers' only text storage.
constexpr size_t kLineSize = 128;

// A bounded window over a file or a memory buffer, moved forward block by block; the reading rules
// of both readers work through it, so that a token or number may straddle any block boundary.
struct Scanner {
    const char* cur = nullptr;    // next unread byte of the window
    const char* end = nullptr;    // end of the window
    const char* window = nullptr; // start of the window
    uint64_t windowOffset = 0;    // offset of window[0] in the input
    FILE* file = nullptr;         // owned; read into block. Null for memory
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
    }
};

// Opens path for reading as a text file, or, when inMemory, takes memory in its place (null: it
// cannot be opened); false when it cannot be opened. Windows hold blockSize bytes (0 counts as 1).
bool openScanner(Scanner* scanner, const char* path, bool inMemory, const MemoryFile* memory, size_t blockSize);
// Memory that fits into blockSize is seen directly; larger memory through copied windows, so that a
// read past a window shows up under the address sanitizer.
void startScanner(Scanner* scanner, MemoryFile memory, size_t blockSize);
// Back to the start of the input; false when the file cannot be rewound.
bool rewindScanner(Scanner* scanner);
// Moves the window on; false at the end of the input.
bool refillScanner(Scanner* scanner);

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

// Where the blanks at the cursor end, inside the window.
inline const char* blanksPassed(const Scanner* scanner)
{
    const char* at = scanner->cur;
    while (at < scanner->end && isBlank(static_cast<unsigned char>(*at)))
        at++;
    return at;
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

} // namespace vyr

#endif

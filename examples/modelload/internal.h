// Helpers shared by the library's source files; not installed, not part of the interface.
#ifndef VYR_INTERNAL_H
#define VYR_INTERNAL_H

#include "vyr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Preconditions are programming errors: checked in every build type, Release included, so that a
// null model is never dereferenced silently.
#define VYR_ASSERT(expr) \
    ((expr) ? (void)0 : vyr::assertionFailed(#expr, __FILE__, __LINE__, __func__))

// The two helpers the drawing library calls, which a shared libvyr must export beside vyr.h's
// functions: libvyrdraw is linked against libvyr, and the message handler vyrDraw's warnings go to
// lives there.
#define VYR_FOR_DRAWING VYR_API

namespace vyr {

[[noreturn]] VYR_FOR_DRAWING void assertionFailed(const char* expr, const char* file, int line, const char* function);

// ---- Memory (model.cpp) ----
// Every allocation of the library goes through these or through operator new, so that each one is
// checked: a failure throws std::bad_alloc, which the public functions catch (the readers and
// writers turn it into their error, the others into outOfMemory). A fault-injection build
// (VYR_FAULT_INJECTION) lets tests make any one of them fail.

// count * size zero-filled bytes, the product checked for overflow.
void* allocate(size_t count, size_t size);
template <typename T>
T* allocateArray(size_t count)
{
    return static_cast<T*>(allocate(count, sizeof(T)));
}
// Shrinks block to count * size bytes; when the system refuses, the old block, which is larger,
// is kept, since dropping it would lose the data.
void* shrink(void* block, size_t count, size_t size);
// A malloc'ed copy of text, so that C callers may free it.
char* copyString(const char* text);
// What vyrObtainGroup and vyrPathDirectory do, throwing when out of memory.
VyrGroup* obtainGroup(VyrModel* model, const char* name);
char* pathDirectory(const char* path);
// Everything of path up to and including its last '/', or "" without one.
std::string directoryOf(const char* path);
// The malloc'ed copy for a C caller, or null when even that cannot be allocated: never throws.
char* copyForCaller(const std::string& text);

// Owns a block from allocate or shrink until it is released to its final owner, so that an early
// return or a std::bad_alloc frees it.
struct FreeBlock {
    void operator()(void* block) const { std::free(block); }
};
template <typename T>
using Block = std::unique_ptr<T[], FreeBlock>;

// Maps the whole pages of block from byte from to byte to writable in one call, where the system
// can: the kernel then fills them at about half the cost of one fault a page as they are first
// written. A hint only: the contents stay as they are, and without it the pages fault in as usual.
// False when the system could not.
bool prefault(void* block, size_t from, size_t to);
// allocateArray for an array written whole soon after: its pages are mapped at once (see prefault).
template <typename T>
T* allocateMapped(size_t count)
{
    T* array = allocateArray<T>(count);
    prefault(array, 0, count * sizeof(T));
    return array;
}

// allocateArray for an array whose pages are all touched soon, some read before they are written:
// the pages are mapped writable at once (see prefault), or written once with zeros where the system
// cannot, since a fresh page that is read first maps the shared zero page and faults a second time
// when written, which costs far more than writing it.
template <typename T>
T* allocateWritten(size_t count)
{
    T* array = allocateArray<T>(count);
    if (!prefault(array, 0, count * sizeof(T)))
        std::memset(static_cast<void*>(array), 0, count * sizeof(T));
    return array;
}

// Fault injection (tests only): true when the allocation being made is the one chosen to fail.
// Always false in normal builds. operator new in a fault-injection test program asks it too.
#ifdef VYR_FAULT_INJECTION
bool allocationFails();
namespace faults {
void failAllocation(uint64_t n); // the n-th allocation from now fails (0: none); restarts the count
bool pending();                  // the chosen allocation has not been reached
uint64_t allocations();          // allocations since failAllocation
} // namespace faults
#else
inline bool allocationFails()
{
    return false;
}
#endif

// Prints "<function>() failed: out of memory." on standard error and ends the process with status 1:
// what operations without an error result do when an allocation fails.
[[noreturn]] void outOfMemory(const char* function);

// Runs body and returns what it returns; a std::bad_alloc from it ends in outOfMemory(function).
template <typename Body>
auto exitOnOutOfMemory(const char* function, Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        outOfMemory(function);
    }
}

// ---- Vector arithmetic (vector.cpp) ----
// vyrNear3, vyrDot3 and vyrNormalize3, inline for the loops that call them once per vector or
// corner; the public functions are these, so both round alike.
inline bool near3(const float* first, const float* second, float tolerance)
{
    for (int axis = 0; axis < 3; axis++) {
        float difference = first[axis] - second[axis];
        // Written as "not below" so that a NaN difference counts as far.
        if (!((difference < 0 ? -difference : difference) < tolerance))
            return false;
    }
    return true;
}

inline float dot3(const float* u, const float* v)
{
    return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

inline void normalize3(float* v)
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

// ---- Errors, messages and progress (model.cpp, embed.cpp) ----

// A fatal error travels up as this record; only the public entry points print it and end the
// process (or hand it to the caller), so the cores can be tested and fuzzed in process.
struct Error {
    bool failed;
    FILE* stream;        // where the entry point prints it: stderr, or stdout for unknown tokens
    std::string message; // the whole line, line end included; as long as the paths in it
    // Set when the message itself could not be allocated: the path of an out-of-memory failure of
    // the function named in outOfMemoryFunction, printed without allocating.
    const char* outOfMemoryFunction;
    const char* outOfMemoryAction;
    const char* outOfMemoryPath;
    // The line, cut to fit, when there was no memory for the whole of it.
    char shortMessage[256];
};

// Records the first failure only: later ones are consequences of it. Never throws: a message that
// cannot be allocated is left empty.
void fail(Error* error, FILE* stream, const char* format, ...) __attribute__((format(printf, 3, 4)));

// "<function>() failed: out of memory reading "<path>"." (writing, for the writers), recorded
// without needing memory for it. action is "reading" or "writing".
void failOutOfMemory(Error* error, const char* function, const char* action, const char* path);

// The line an error prints, for a caller: malloc'ed, or null when it cannot be allocated.
char* errorForCaller(const Error& error);

// Prints a failed error on its stream and ends the process with status 1; returns otherwise.
void exitOnError(const Error& error);

// A line after which the library goes on (a warning, a notice): to the message handler when one is
// set, else printed on stream. Never throws.
void report(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Reports a long step's progress to the progress handler: done from 0 to 1, at most a few hundred
// calls per step, and always a last call with 1 when the step ends, however it ends.
class Progress {
public:
    explicit Progress(const char* step);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    // Cheap enough to call for every line or item: the handler is called only when done has moved
    // on by a step since its last call.
    void update(double done)
    {
        done = from_ + (1 - from_) * done;
        if (active_ && done >= next_)
            report(done);
    }
    // From here on, done counts the rest of the step from what was last reported: the step is done
    // again another way, and progress never goes back.
    void continueInRest() { from_ = reported_; }

private:
    void report(double done);
    const char* step_;
    bool active_;
    double next_ = 0;
    double from_ = 0;
    double reported_ = 0;
};

// The writers without the process exit: false, with error set, when a file could not be written;
// any earlier file of the same name is then left as it was.
bool writeObj(VyrModel* model, const char* filename, VyrMode mode, Error* error);
bool writeMtl(VyrModel* model, const char* objpath, const char* mtlname, Error* error);

// Drawing and writing reconcile a mode with the model by the same seven checks, in this order, each
// with its caller's own line: flat normals without facet normals, smooth normals without normals,
// texture coordinates without them, flat with smooth (smooth wins), colours without materials,
// materials without them, colours with materials (materials win). Each check that fires reports its
// line (standard output) and clears one bit; the later checks see what the earlier ones left.
VYR_FOR_DRAWING VyrMode reconcileMode(const VyrModel* model, VyrMode mode, const char* const (&warnings)[7]);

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
    bool mtlOptional;      // a library that cannot be read is a warning, not a fatal error
};

// The most entries of one kind a model holds: its counts are 32-bit. Tests of a fault-injection
// build lower it, since a file past the real limit would take gigabytes.
#ifdef VYR_FAULT_INJECTION
uint64_t countLimit();
namespace faults {
void setCountLimit(uint64_t limit);
}
#else
constexpr uint64_t countLimit()
{
    return UINT32_MAX;
}
#endif

// Large enough that refills cost nothing next to the scanning, small enough to stay in the core's
// second-level cache beside the arrays being filled: a window four times as large reads slower.
constexpr size_t kBlockSize = 64 * 1024;

// The OBJ reader without its fatal exit: the model, or null with error filled and everything
// released. blockSize is the scanner's window (kBlockSize; tests make it tiny to cross boundaries).
VyrModel* readObj(const char* path, const Files& files, size_t blockSize, Error* error);

// How an OBJ file is read. The fast path and the threads give the same model, messages and status
// as the exact rules alone, whatever the settings; tests compare them.
struct ReadSettings {
    size_t blockSize;  // the scanner's window (kBlockSize; tests make it tiny to cross boundaries)
    bool exact;        // every statement through the exact rules, none through the fast path
    unsigned threads;  // 0: as readerThreads(0) says (VYR_THREADS, else the cores this process may run on)
    size_t chunkSize;  // bytes per thread's share; 0: chosen from the file size (tests make it tiny)
    bool onePass = true;          // on one thread, first try the one pass (readfast.cpp)
    bool* readInOnePass = nullptr; // when given: set to whether the one pass gave the result
};

// readObj (above) with settings of its own.
VyrModel* readObj(const char* path, const Files& files, const ReadSettings& settings, Error* error);

// A material table: count entries, each with a malloc'ed name, or none (materials null).
struct MaterialTable {
    VyrMaterial* materials;
    uint32_t count;
};
void freeMaterials(const MaterialTable& table);
// The table of the default material alone.
MaterialTable defaultMaterials();

// Reads the table of library name, looked for beside objpath, into *table. A library that cannot be
// read is a fatal error (false, error filled) or, with files.mtlOptional, a warning that leaves
// *table empty (true).
bool readMaterialTable(const char* objpath, const char* name, const Files& files, size_t blockSize,
                       MaterialTable* table, Error* error);

// The MTL reader without its fatal exit: replaces model->materials with the table of name, looked
// for beside model->filepath; false with error filled when the library cannot be read, and then the
// model keeps its earlier table. An optional library that cannot be read leaves the earlier table,
// or gives the default material alone when there was none.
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
    long fileStart = 0;           // where the text of file begins: after a byte order mark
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
    }
};

enum OpenResult { OPENED, CANNOT_OPEN, NOT_REREADABLE };

// Opens path for reading as a text file, or, when inMemory, takes memory in its place (null: it
// cannot be opened). Windows hold blockSize bytes (0 counts as 1). Both readers read their input
// twice, so anything but a regular file or a block device (a pipe, a FIFO, a terminal) is refused
// without waiting for a writer: NOT_REREADABLE. A UTF-8 byte order mark at the start is skipped,
// now and at every rewind.
OpenResult openScanner(Scanner* scanner, const char* path, bool inMemory, const MemoryFile* memory,
                       size_t blockSize);
// Memory that fits into blockSize is seen directly; larger memory through copied windows, so that a
// read past a window shows up under the address sanitizer.
void startScanner(Scanner* scanner, MemoryFile memory, size_t blockSize);
// Back to the start of the input; false when the file cannot be rewound.
bool rewindScanner(Scanner* scanner);
// To offset of the input, as if read up to there; false when the file cannot be positioned.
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
size_t lookAhead(Scanner* scanner, size_t want);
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
    if (mantissa > uint64_t{1} << 53 || scale < -22 || scale > 22)
        return false;
    double exact = static_cast<double>(mantissa);
    exact = scale < 0 ? exact / kExactPowersOfTen[-scale] : exact * kExactPowersOfTen[scale];
    uint64_t bits;
    std::memcpy(&bits, &exact, sizeof bits);
    // The 29 bits below float precision: a half-way double has 1 followed by 28 zeros there.
    if ((bits & 0x1fffffff) == 0x10000000)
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

// ---- The OBJ reader's passes, shared by the exact rules (readobj.cpp), the fast path
// (readfast.cpp) and the threads (readthreads.cpp) ----

// The places of a corner, in the order a vertex/texture/normal corner writes them.
enum Place { VERTEX, TEXTURE, NORMAL };

// The forms of a face's corners, which its first corner sets: "%d", "%d/%d", "%d/%d/%d", "%d//%d".
enum Form { FORM_VERTEX, FORM_VERTEX_TEXTURE, FORM_VERTEX_TEXTURE_NORMAL, FORM_VERTEX_NORMAL };

// Whether corners of form give a number of place.
inline bool formGives(Form form, int place)
{
    static const bool gives[][3] = {{true, false, false}, {true, true, false}, {true, true, true}, {true, false, true}};
    return gives[form][place];
}

// The numbers of a corner by place; 0 for a place the face has not given.
struct Corner {
    uint32_t index[3];
};

// What the counting pass has counted so far.
struct Counts {
    uint64_t vertices, uvs, normals, triangles; // checked against countLimit at the end
    uint32_t* groupTriangles;                   // the current group's count
};

// Where the filling pass stores what it reads.
struct Fill {
    VyrModel* model;
    uint32_t read[3];   // entries of each place's kind read so far, surplus ones included
    uint32_t triangles; // triangles stored
    uint32_t* list;     // the current group's triangle list
    uint32_t filled;    // its entries stored
    uint32_t room;      // its size
};

// What corner numbers may name at a point of the filling pass, by place: the entries read so far,
// and the array's count, or none for a kind without an array, whose numbers are not checked.
struct IndexRange {
    int64_t read[3];
    int64_t count[3];
    bool present[3];
};

inline IndexRange indexRange(const Fill& fill)
{
    const VyrModel* model = fill.model;
    return {{fill.read[0], fill.read[1], fill.read[2]},
            {model->vertexcount, model->uvcount, model->normalcount},
            {true, model->uvs != nullptr, model->normals != nullptr}};
}

// The index that number, of place, stands for; false when it names no entry. A kind without an
// array is never indexed: its numbers stay 0. Relative numbers count back from the latest entry read.
inline bool resolveIndex(const IndexRange& range, int place, int64_t number, uint32_t* index)
{
    if (!range.present[place]) {
        *index = 0;
        return true;
    }
    int64_t resolved = number < 0 ? range.read[place] + 1 + number : number;
    if (resolved < 1 || resolved > range.count[place])
        return false;
    *index = static_cast<uint32_t>(resolved);
    return true;
}

// The numbers of the corners a, b, c into triangle, place by place.
inline void setCorners(VyrTriangle* triangle, const Corner& a, const Corner& b, const Corner& c)
{
    const Corner* corners[] = {&a, &b, &c};
    for (int k = 0; k < 3; k++) {
        triangle->vertexidx[k] = corners[k]->index[VERTEX];
        triangle->uvidx[k] = corners[k]->index[TEXTURE];
        triangle->normalidx[k] = corners[k]->index[NORMAL];
    }
}

// Stores a triangle; one beyond the counted total or the group's list is surplus and dropped.
inline void storeTriangle(Fill* fill, const Corner& a, const Corner& b, const Corner& c)
{
    if (fill->triangles == fill->model->trianglecount || fill->filled == fill->room)
        return;
    setCorners(&fill->model->triangles[fill->triangles], a, b, c);
    fill->list[fill->filled++] = fill->triangles++;
}

// The next entry of a kind's array of size floats per entry; an entry beyond count goes to surplus.
inline float* nextEntry(float* array, int size, uint32_t count, uint32_t* read, float* surplus)
{
    float* entry = *read < count ? array + (size_t{*read} + 1) * size : surplus;
    (*read)++;
    return entry;
}

// The fast path: from the cursor, reads the statements of the common, well-formed kinds that lie
// whole in the window (vertex lines, faces of plain corners, comments), exactly as the exact rules
// would, and stops at the first one it cannot prove it reads alike, leaving the cursor at its token
// or at the window end. A statement whose token starts at or after offset stop is not read. True
// when it paused for its caller to show progress, and is to be called again.
bool countFast(Scanner* scanner, Counts* counts, uint64_t stop);
bool fillFast(Scanner* scanner, Fill* fill, uint64_t stop);

// ---- Reading in one pass (readfast.cpp) ----
// Nearly every file is made of lines whose reading does not depend on the totals: there one pass can
// store into growing arrays and check the corner numbers against the totals at its end, where the two
// passes count first. Whatever it cannot show to read as the two passes do sends the read back to them.

// Grows block to count * size bytes; throws std::bad_alloc, the block kept, when that fails.
void* grow(void* block, size_t count, size_t size);

// An array of unknown final size, grown by doubling. Large blocks are mappings of their own, so the
// doubling moves no data and only the pages written, and those mapped a little ahead of them, are
// resident.
template <typename T>
struct Growing {
    T* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t mapped = 0; // entries append hands out without a test: those mapped ahead (see makeRoom)
};

// Bytes an array is mapped ahead of what it holds: little beside the model, many pages a call.
constexpr size_t kPrefaultAhead = 1 << 20;

// Makes room for count more items of array, and maps it ahead.
template <typename T>
__attribute__((noinline)) void makeRoom(Growing<T>* array, size_t count)
{
    if (array->capacity - array->size < count) {
        size_t capacity = std::max(array->size + count, std::max<size_t>(array->capacity * 2, 1024));
        array->data = static_cast<T*>(grow(array->data, capacity, sizeof(T)));
        array->capacity = capacity;
    }
    size_t mapped = std::min(array->capacity, array->size + count + kPrefaultAhead / sizeof(T));
    prefault(array->data, array->mapped * sizeof(T), mapped * sizeof(T));
    array->mapped = mapped;
}

// Room for count more items at the end of array; mapped never passes capacity, so one test tells
// whether the room is there.
template <typename T>
inline T* append(Growing<T>* array, size_t count)
{
    if (array->size + count > array->mapped)
        makeRoom(array, count);
    T* at = array->data + array->size;
    array->size += count;
    return at;
}

// What the one pass has stored so far.
struct OnePass {
    Growing<float> entries[3];      // by place, each from its entry 0 of zeros
    Growing<VyrTriangle> triangles;
    int64_t largest[3];             // the largest corner number of each place, resolved
    bool given[3];                  // whether any corner gave a number of the place
};

// Floats per entry of a place's array.
constexpr int kEntrySize[] = {3, 2, 3};

inline uint64_t entriesRead(const OnePass& pass, int place)
{
    return pass.entries[place].size / kEntrySize[place] - 1;
}

// The fast path's statements (vertex lines, faces of plain corners, comments) from the cursor into
// pass, for as long as both passes would read each of them alike; as countFast otherwise.
bool readOnceFast(Scanner* scanner, OnePass* pass);
// The statement at the cursor when it is the input's last, read as readOnceFast reads statements:
// that stops short of the input's end, which it cannot tell from the window's, and of a last line
// without its line end. False when not.
bool readOnceLastLine(Scanner* scanner, OnePass* pass);
// The vertex line at the cursor when its numbers lie outside the fast path's forms, read as the
// exact rules read it: when they end within the line, with only blanks after them, the counting
// pass, which skips the line, agrees with them. False when not.
bool readOnceExactVertex(Scanner* scanner, OnePass* pass);
// The first byte of the statement at the cursor when it is a group, library or material line that
// both passes read whole (short, in the window, without a backslash); 0 when it is not.
char wholeNamingLine(Scanner* scanner);

// ---- The reader's threads (readthreads.cpp) ----

constexpr unsigned kMaxReaderThreads = 256;

// requested when it is not 0; else VYR_THREADS when it is the decimal digits of a positive number, at
// most kMaxReaderThreads; else the cores this process may run on (its CPU affinity), from 1 to
// kMaxReaderThreads.
unsigned readerThreads(unsigned requested);

// Runs work(worker, chunk) once for every chunk below chunks, on up to threads threads numbered
// from 0, the calling thread being 0. Threads that cannot be started leave their share to the
// others. A std::bad_alloc in any of them stops the handing out of chunks and is thrown again
// here, once all have stopped.
void runChunks(size_t chunks, unsigned threads, const std::function<void(unsigned worker, size_t chunk)>& work);

} // namespace vyr

#endif

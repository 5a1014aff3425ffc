// The OBJ reader's fast path. It reads the lines that make up nearly every large file (vertex
// lines, faces of plain corners, comments) straight from the scanner's window, and hands every
// other statement to the exact rules at its token, so that there is one set of reading rules: a
// line is taken only when its form proves that the exact rules would read it to the same model and
// leave the cursor where the next token starts. Anything unusual (a backslash, a slash that no
// number follows, a token of 127 bytes or more, a number outside the short form, a line that does
// not end in the window) is left to them.
#include "numbers.h"
#include "passes.h"
#include "readfast.h"
#include "scan.h"
#include "statements.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyr {

namespace {

// Corners of a face that the fast path reads at most; longer faces take the exact rules.
constexpr int kMaxCorners = 64;

// Bytes the fast path reads before it pauses, so that its caller can show progress; the one pass
// pauses twice as often, for as many pauses as the two passes make.
constexpr uint64_t kFastSpan = 64 * 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

const char* spacesPassed(const char* at)
{
    while (isSpace(*at))
        at++;
    return at;
}

// A line's data ends in blanks, an optional CR and its LF: past the LF, or null.
const char* lineEndPassed(const char* at)
{
    at = spacesPassed(at);
    at += *at == '\r';
    return *at == '\n' ? at + 1 : nullptr;
}

// The first LF of the room bytes at from, or null. Lines are short: their first bytes are looked at
// sixteen at a time here, which costs less than a call; the rest of a long one by memchr.
inline const char* lineFeedIn(const char* from, size_t room)
{
    size_t looked = 0;
#if defined(__SSE2__)
    const __m128i lineFeeds = _mm_set1_epi8('\n');
    for (; looked + 16 <= room && looked < kLineSize; looked += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + looked));
        if (int found = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lineFeeds)))
            return from + looked + __builtin_ctz(static_cast<unsigned>(found));
    }
#endif
    return static_cast<const char*>(std::memchr(from + looked, '\n', room - looked));
}

// The LF ending the line that starts at token, when it lies in the window and the line, token to
// LF, fits the exact rules' line of kLineSize - 1 bytes: then the token is whole and a line read
// after it ends at that LF.
const char* shortLineEnd(const char* token, const char* end)
{
    return lineFeedIn(token, std::min(kLineSize - 1, static_cast<size_t>(end - token)));
}

// Backslashes are looked for ahead of the lines in steps, so that a call costs no more than the
// bytes it reads; lines containing one are left to the exact rules.
struct BackslashWatch {
    const char* found;      // the first backslash at or after where the search restarted, or null
    const char* searchedTo; // looked at up to here
};

constexpr size_t kBackslashStep = 4096;

bool hasBackslash(BackslashWatch* watch, const char* from, const char* to, const char* end)
{
    if (watch->found && watch->found < from) {
        // Passed: the next one may lie anywhere after it.
        watch->found = nullptr;
        watch->searchedTo = from;
    }
    watch->searchedTo = std::max(watch->searchedTo, from);
    while (!watch->found && watch->searchedTo <= to) {
        size_t step = std::min(kBackslashStep, static_cast<size_t>(end - watch->searchedTo));
        watch->found = static_cast<const char*>(std::memchr(watch->searchedTo, '\\', step));
        watch->searchedTo += step;
        if (step == 0)
            break;
    }
    return watch->found && watch->found <= to;
}

// After the last corner the exact rules try another number, skipping blanks, line ends included:
// the face is over only where the next thing cannot begin one. A letter or '#' in the window
// cannot, nor the end of the input (final: the window ends where the input does); anything else
// (digits, signs, a backslash, the window's end) is left to them.
bool faceEndsBefore(const char* at, const char* end, bool final)
{
    while (at < end && isBlank(static_cast<unsigned char>(*at)))
        at++;
    if (at == end)
        return final;
    unsigned char c = static_cast<unsigned char>(*at);
    return c == '#' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// The form a first corner sets, from its text; the exact rules agree for a corner followed by a
// blank. Which numbers it has is all that counts here: readCornersText reads them.
inline Form formOf(const char* at, const char* end)
{
    at = indexPassed(at, end);
    if (!at || *at != '/')
        return FORM_VERTEX;
    if (at[1] == '/')
        return FORM_VERTEX_NORMAL;
    at = indexPassed(at + 1, end);
    return at && *at == '/' ? FORM_VERTEX_TEXTURE_NORMAL : FORM_VERTEX_TEXTURE;
}

// A v/t/n corner whose three numbers have as many digits each, as they mostly have: the second's
// and the third's words are loaded from where they then start, without waiting for the numbers
// before them, which a corner read one number after another would. Null when the corner is not of
// that kind (its first number's length does not place the others), for readCornerText to read.
inline __attribute__((always_inline)) const char* readEvenCorner(const char* at, const char* end, int64_t* numbers)
{
    if (end - at < 24)
        return nullptr;
    uint64_t first, second, third;
    int length = leadingDigits(at, &first);
    if (length == 0 || length == 8)
        return nullptr;
    int secondLength = leadingDigits(at + length + 1, &second);
    int lastLength = leadingDigits(at + 2 * length + 2, &third);
    if (lastLength == 0 || lastLength == 8)
        return nullptr;
    // The byte after a number, from the word of digit values that holds it.
    auto byteAfter = [](uint64_t digits, int length) { return static_cast<unsigned char>((digits >> (8 * length)) ^ '0'); };
    unsigned char after = byteAfter(third, lastLength);
    if (byteAfter(first, length) != '/' || secondLength != length || byteAfter(second, length) != '/' ||
        !(isSpace(after) || after == '\r' || after == '\n'))
        return nullptr;
    const int shift = 8 * (8 - length);
    numbers[vyr::VERTEX] = static_cast<int64_t>(eightDigits(first << shift));
    numbers[vyr::TEXTURE] = static_cast<int64_t>(eightDigits(second << shift));
    numbers[vyr::NORMAL] = static_cast<int64_t>(eightDigits(third << (8 * (8 - lastLength))));
    return at + 2 * length + 2 + lastLength;
}

// One corner of form, its numbers into numbers by place, directly followed by a blank; null when
// it is not exactly that.
template <Form form>
inline __attribute__((always_inline)) const char* readCornerText(const char* at, const char* end, int64_t* numbers)
{
    if (form == FORM_VERTEX_TEXTURE_NORMAL)
        if (const char* past = readEvenCorner(at, end, numbers))
            return past;
    at = readIndex(at, end, &numbers[vyr::VERTEX]);
    if (at && form == FORM_VERTEX_TEXTURE)
        at = *at == '/' ? readIndex(at + 1, end, &numbers[vyr::TEXTURE]) : nullptr;
    else if (at && form == FORM_VERTEX_TEXTURE_NORMAL) {
        at = *at == '/' ? readIndex(at + 1, end, &numbers[vyr::TEXTURE]) : nullptr;
        at = at && *at == '/' ? readIndex(at + 1, end, &numbers[vyr::NORMAL]) : nullptr;
    } else if (at && form == FORM_VERTEX_NORMAL)
        at = at[0] == '/' && at[1] == '/' ? readIndex(at + 2, end, &numbers[vyr::NORMAL]) : nullptr;
    return at && (isSpace(*at) || *at == '\r' || *at == '\n') ? at : nullptr;
}

// The corners of a face of form from the first: three to kMaxCorners apart by blanks, then the line
// end and what faceEndsBefore takes. Each corner's numbers go to keep(form, numbers, &corner), which
// may refuse them, and the corner to the face's fan in sink, as they come; past the LF, or null.
template <Form form, typename Keep, typename Sink>
const char* readCornersText(const char* at, const char* end, bool final, Keep keep, Sink* sink)
{
    Fan fan = {};
    for (int count = 0;; count++) {
        int64_t numbers[3];
        Corner corner;
        at = readCornerText<form>(at, end, numbers);
        if (!at || count == kMaxCorners || !keep(form, numbers, &corner))
            return nullptr;
        addCorner(&fan, count, corner, sink);
        if (const char* past = lineEndPassed(at)) {
            if (count < 2 || !faceEndsBefore(past, end, final))
                return nullptr;
            endFan(fan, sink);
            return past;
        }
        if (!isSpace(*at))
            return nullptr;
        at = spacesPassed(at);
    }
}

// read(form) with the form as a constant, so that what it reads by form is made for each form.
template <typename Read>
inline __attribute__((always_inline)) auto byForm(Form form, Read read)
{
    switch (form) {
    case FORM_VERTEX: return read(std::integral_constant<Form, FORM_VERTEX>());
    case FORM_VERTEX_TEXTURE: return read(std::integral_constant<Form, FORM_VERTEX_TEXTURE>());
    case FORM_VERTEX_TEXTURE_NORMAL: return read(std::integral_constant<Form, FORM_VERTEX_TEXTURE_NORMAL>());
    default: return read(std::integral_constant<Form, FORM_VERTEX_NORMAL>());
    }
}

// A face after its f token: blanks, then its corners (readCornersText). Reading stops at the line's
// LF, which the caller has found in the window.
template <typename Keep, typename Sink>
const char* readFaceText(const char* at, const char* end, bool final, Keep keep, Sink* sink)
{
    if (!isSpace(*at))
        return nullptr;
    at = spacesPassed(at);
    return byForm(formOf(at, end), [&](auto form) { return readCornersText<form>(at, end, final, keep, sink); });
}

// Whether the exact rules skip the line of the token at token (see keywordAt), when the window
// shows which it is. Bytes from 0x80 are left to the exact rules too, which know the byte order mark.
bool isSkippedLine(const char* token, const char* end)
{
    return static_cast<unsigned char>(*token) < 0x80 && keywordAt(token, end) == SKIPPED;
}

// Whether the filling pass reads the line of a token that follows a vertex line's numbers as the
// counting pass does, which skips the whole line: a skipped line, or a library line, which the
// filling pass reads for nothing.
bool fillingSkips(const char* token, const char* end)
{
    return isSkippedLine(token, end) || *token == 'm';
}

// A skipped line: its token and the rest of the line, read as one line of the exact rules.
const char* skippedLine(const char* token, const char* end, BackslashWatch* watch)
{
    const char* lineEnd = shortLineEnd(token, end);
    if (!lineEnd || hasBackslash(watch, token, lineEnd, end))
        return nullptr;
    return lineEnd + 1;
}

// The place of a vertex line's keyword, v or v and one letter, when a blank follows it in the window;
// else -1.
int vertexKind(const char* token, const char* end)
{
    if (end - token >= 2 && isSpace(token[1]))
        return vertexPlace('\0');
    bool letter = end - token >= 3 && token[1] != '\0' && isSpace(token[2]);
    return letter ? vertexPlace(static_cast<unsigned char>(token[1])) : -1;
}

// size numbers from at, each after blanks, as readDecimal reads them; past the last, or null.
inline __attribute__((always_inline)) const char* readDecimals(const char* at, const char* end, int size, float* values)
{
    for (int i = 0; i < size && at; i++)
        at = isSpace(*at) ? readDecimal(spacesPassed(at), end, &values[i]) : nullptr;
    return at;
}

// What may follow a vertex line's numbers: the line end, or another token whose line the exact
// rules skip with the rest of it: past the line, or null.
const char* vertexLineEnd(const char* at, const char* end, BackslashWatch* watch)
{
    if (const char* past = lineEndPassed(at))
        return past;
    if (!isSpace(*at))
        return nullptr;
    at = spacesPassed(at);
    return !isBlank(static_cast<unsigned char>(*at)) && fillingSkips(at, end) ? skippedLine(at, end, watch) : nullptr;
}

bool beginsNumber(char c)
{
    return isDigit(c) || c == '-' || c == '+' || c == '.';
}

// The numbers of a vertex line after its token, as many as the kind's entry has, and for a vertex
// the three of a colour where a number follows them (*coloured set); then what vertexLineEnd takes.
const char* readVertex(const char* at, const char* end, int kind, float* values, float* rgb, bool* coloured,
                       BackslashWatch* watch)
{
    *coloured = false;
    if (!(at = readDecimals(at, end, kEntrySize[kind], values)))
        return nullptr;
    if (colourMayFollow(kind, true) && isSpace(*at) && beginsNumber(*spacesPassed(at))) {
        if (!(at = readDecimals(at, end, kColourSize, rgb)))
            return nullptr;
        *coloured = true;
    }
    return vertexLineEnd(at, end, watch);
}

// A vertex line: its kind, numbers and colour, or null. Only lines that the counting pass skips
// whole: a longer one it reads on as tokens after 127 bytes, and the threads would then find the
// passes reading it apart.
const char* readVertexText(const char* token, const char* end, BackslashWatch* watch, int* kind, float* values,
                           float* rgb, bool* coloured)
{
    *kind = vertexKind(token, end);
    if (*kind < 0 || !shortLineEnd(token, end))
        return nullptr;
    return readVertex(token + (*kind == VERTEX ? 1 : 2), end, *kind, values, rgb, coloured, watch);
}

// Bytes from a corner's start that reading it and the two bytes after it may look at: each number
// is read to a sign and ten digits at most, or the three from words of eight loaded at once
// (readEvenCorner).
constexpr ptrdiff_t kCornerRoom = 48;

// The faces of nearly every file, read with less work than readFaceText does: corners of form one
// space apart, then the line end, each corner with room enough in the window, so that the line end
// need not be looked for first. The corners go to keep and the fan as they come (as for
// readCornersText); null where the line turns out otherwise, for readFaceLine to take them back and
// read it by readFaceText. What this takes, readFaceText would take alike.
template <Form form, typename Keep, typename Sink>
inline __attribute__((always_inline)) const char* readPlainFace(const char* at, const char* end, bool final,
                                                               Keep keep, Sink* sink)
{
    Fan fan = {};
    for (int count = 0; end - at >= kCornerRoom && count < kMaxCorners; count++) {
        int64_t numbers[3];
        Corner corner;
        at = readCornerText<form>(at, end, numbers);
        if (!at || !keep(form, numbers, &corner))
            return nullptr;
        addCorner(&fan, count, corner, sink);
        if (at[0] == ' ' && (isDigit(at[1]) || at[1] == '-')) {
            at++;
            continue;
        }
        at += at[0] == '\r';
        if (at[0] != '\n' || count < 2 || !faceEndsBefore(at + 1, end, final))
            return nullptr;
        endFan(fan, sink);
        return at + 1;
    }
    return nullptr;
}

// A face line into the pass's record, past it, or null for the exact rules to read it; final: the
// window ends where the input does. Its corners are kept through the record's resolve, and its fan
// stored, as they come: a plain face is tried first (readPlainFace); when it is not one, what it
// stored is taken back and the line read again, and so too when the line is not a face the fast
// path reads.
template <typename Record>
const char* readFaceInto(const char* token, const char* end, Record* record, bool final)
{
    auto keep = [record](Form form, const int64_t* numbers, Corner* corner) {
        return keepCorner(form, numbers, corner,
                          [record](int place, int64_t number, uint32_t* index) { return record->resolve(place, number, index); });
    };
    const auto mark = record->mark();
    if (end - token >= 2 + kCornerRoom && token[1] == ' ') {
        if (const char* past = byForm(formOf(token + 2, end), [&](auto form) {
                return readPlainFace<form>(token + 2, end, final, keep, record);
            }))
            return past;
        record->takeBack(mark);
    }
    if (!lineFeedIn(token, static_cast<size_t>(end - token)))
        return nullptr;
    if (const char* past = readFaceText(token + 1, end, final, keep, record))
        return past;
    record->takeBack(mark);
    return nullptr;
}

// A vertex line into the pass's record. A record that takes no numbers (the counting pass) skips the
// rest of the line whatever it holds.
template <typename Record>
const char* readVertexInto(const char* token, const char* end, Record* record, BackslashWatch* watch)
{
    int kind;
    if constexpr (!Record::kNumbers) {
        kind = vertexKind(token, end);
        const char* past = kind < 0 ? nullptr : skippedLine(token, end, watch);
        if (past)
            record->vertex(kind, nullptr);
        return past;
    } else {
        float values[3], rgb[3];
        bool coloured;
        const char* past = readVertexText(token, end, watch, &kind, values, rgb, &coloured);
        if (past) {
            record->vertex(kind, values);
            if (coloured)
                record->colour(rgb);
        }
        return past;
    }
}

// The statement at token into the pass's record, or null for the exact rules to read it; naming
// lines are always theirs. final: the window ends where the input does.
template <typename Record>
const char* readStatementText(const char* token, const char* end, Record* record, BackslashWatch* watch,
                              bool final = false)
{
    switch (keywordAt(token, end)) {
    case VERTEX_DATA: return readVertexInto(token, end, record, watch);
    case FACE: return readFaceInto(token, end, record, final);
    case SKIPPED: return isSkippedLine(token, end) ? skippedLine(token, end, watch) : nullptr;
    default: return nullptr;
    }
}

// A last line without its line end is read from a copy of at most this many bytes with one.
constexpr size_t kLastLineRoom = 4096;

// Whether the window may end too early to read the statement at at: its line, or the token after
// it, which a face's end depends on, does not lie in the window.
bool cutByWindow(const char* at, const char* end)
{
    if (at == end)
        return true;
    const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (!lineEnd)
        return true;
    for (at = lineEnd + 1; at < end; at++)
        if (!isBlank(static_cast<unsigned char>(*at)))
            return false;
    return true;
}

// Runs read(token) on every statement from the cursor while it takes them, carrying a line cut by
// the window's end over into the next window; the cursor stays at the token of the first one it
// does not take. True when it paused after span bytes, with more to read.
template <typename Read>
bool readWindowStatements(Scanner* scanner, uint64_t stop, Read read, uint64_t span)
{
    const uint64_t pause = vyr::scanOffset(*scanner) + span;
    for (;;) {
        const char* end = scanner->end;
        const uint64_t windowSize = static_cast<uint64_t>(end - scanner->window);
        const uint64_t stopIn = std::max(stop, scanner->windowOffset) - scanner->windowOffset;
        const char* stopAt = stopIn < windowSize ? scanner->window + stopIn : end;
        const uint64_t pauseIn = std::max(pause, scanner->windowOffset) - scanner->windowOffset;
        const char* pauseAt = pauseIn < windowSize ? scanner->window + pauseIn : end;
        BackslashWatch watch = {nullptr, scanner->cur};
        const char* at = scanner->cur;
        const char* past;
        for (;;) {
            while (at < end && isBlank(static_cast<unsigned char>(*at)))
                at++;
            if (at >= stopAt || at >= pauseAt || !(past = read(at, end, &watch)))
                break;
            at = past;
        }
        scanner->cur = at;
        if (static_cast<uint64_t>(at - scanner->window) >= stopIn)
            return false;
        if (static_cast<uint64_t>(at - scanner->window) >= pauseIn)
            return true;
        if (!cutByWindow(at, end) || !vyr::carryWindow(scanner))
            return false;
    }
}

// Reads into record from the window; the one pass pauses twice as often as each of the two passes,
// for as many pauses as they make.
template <typename Record>
bool readFastInto(Scanner* scanner, Record* record, uint64_t stop, uint64_t span)
{
    return readWindowStatements(scanner, stop, [record](const char* token, const char* end, BackslashWatch* watch) {
        return readStatementText(token, end, record, watch);
    }, span);
}

} // namespace

bool readFast(Scanner* scanner, Counts* counts, uint64_t stop)
{
    return readFastInto(scanner, counts, stop, kFastSpan);
}

bool readFast(Scanner* scanner, Fill* fill, uint64_t stop)
{
    return readFastInto(scanner, fill, stop, kFastSpan);
}

bool readFast(Scanner* scanner, OnePass* pass, uint64_t stop)
{
    return readFastInto(scanner, pass, stop, kFastSpan / 2);
}

bool readOnceLastLine(Scanner* scanner, OnePass* pass)
{
    // Reading on to tell may move the window: its bounds are taken after.
    if (scanner->cur == scanner->end || !windowHoldsRest(scanner))
        return false;
    const char* token = scanner->cur;
    const char* end = scanner->end;
    if (std::memchr(token, '\n', static_cast<size_t>(end - token))) {
        const char* past = keywordAt(token, end) == FACE ? readFaceInto(token, end, pass, true) : nullptr;
        if (past)
            scanner->cur = past;
        return past;
    }
    // The rules read the end of the input as they read a line end after data, so the line is read
    // with one added; not names, whose last byte a group line drops whatever it is.
    if (static_cast<size_t>(end - token) > kLastLineRoom)
        return false;
    std::string line(token, end);
    line += '\n';
    BackslashWatch watch = {nullptr, line.data()};
    if (!readStatementText(line.data(), line.data() + line.size(), pass, &watch, true))
        return false;
    scanner->cur = end;
    return true;
}

char wholeNamingLine(Scanner* scanner)
{
    const char* token = scanner->cur;
    const char* end = scanner->end;
    if (token == end || keywordAt(token, end) != NAMING)
        return 0;
    BackslashWatch watch = {nullptr, token};
    return skippedLine(token, scanner->end, &watch) ? *token : 0;
}

uint64_t skippedVertexLine(Scanner* scanner)
{
    const char* token = scanner->cur;
    const char* end = scanner->end;
    BackslashWatch watch = {nullptr, token};
    const char* past = token < end && *token == 'v' && vertexKind(token, end) >= 0 ? skippedLine(token, end, &watch)
                                                                                 : nullptr;
    return past ? scanOffset(*scanner) + static_cast<uint64_t>(past - token) : 0;
}

} // namespace vyr

// The OBJ reader's exact lexer: one function reads any statement through the scanner, as the
// meaning of statements (statements.h) says, and hands what it reads to a sink.
#ifndef VYR_EXACT_H
#define VYR_EXACT_H

#include "numbers.h"
#include "scan.h"
#include "statements.h"

#include <algorithm>
#include <cstring>

namespace vyr {

// A place after a slash is empty when a blank or the end follows the slash: its number would
// otherwise be taken from the next corner.
inline bool placeEmpty(Scanner* scanner)
{
    int c = peekChar(scanner);
    return c == EOF || isBlank(c);
}

// Reads a corner as "%d", "%d/%d", "%d/%d/%d" or "%d//%d" would, handing each number to
// pass->keep(place, number, corner) as soon as it is read, so that an error names the number's line.
// A place left empty ends the corner there ("1/ " is the vertex 1 alone). Returns how many numbers
// were read, 0 when the first fails, or -1 when keep fails.
template <typename Pass>
int readPlaces(Scanner* scanner, Form form, Pass* pass, Corner* corner)
{
    int read = 0;
    auto take = [&](int place) {
        int64_t number;
        if (!readInteger(scanner, &number))
            return false;
        read = pass->keep(place, number, corner) ? read + 1 : -1;
        return read > 0;
    };
    auto slash = [&] { return readExpected(scanner, '/') && !placeEmpty(scanner); };
    if (!take(VERTEX) || form == FORM_VERTEX || !slash())
        return read;
    if (form == FORM_VERTEX_NORMAL) {
        if (readExpected(scanner, '/') && !placeEmpty(scanner))
            take(NORMAL);
        return read;
    }
    if (!take(TEXTURE) || form == FORM_VERTEX_TEXTURE || !slash())
        return read;
    take(NORMAL);
    return read;
}

// readPlaces, then the empty places that follow the corner's numbers ("2/2/" in the v/t form): they
// belong to the corner. When anything but a blank follows them, the face ends after this corner
// (*last set), as it ends at a slash that no number follows.
template <typename Pass>
int readCorner(Scanner* scanner, Form form, Pass* pass, Corner* corner, bool* last)
{
    int read = readPlaces(scanner, form, pass, corner);
    if (read > 0 && peekChar(scanner) == '/') {
        while (readExpected(scanner, '/')) {
        }
        *last = !placeEmpty(scanner);
    }
    return read;
}

// The terminating zero stops a number or a slash as the end of the text would, and lets the last
// number of the text end inside the window, on the short path.
template <typename Pass>
int readCornerOf(const char* text, Form form, Pass* pass, Corner* corner)
{
    Scanner scanner;
    startScanner(&scanner, MemoryFile{text, std::strlen(text) + 1}, kLineSize);
    return readPlaces(&scanner, form, pass, corner);
}

// Keeps the numbers by place, for reading a corner before its form is known.
struct Recorder {
    int64_t numbers[3];
    bool keep(int place, int64_t number, Corner*)
    {
        numbers[place] = number;
        return true;
    }
};

// Reads the first corner of a face from its token, which decides the face's form. The forms
// "%d/%d" and "%d" read a prefix of what "%d/%d/%d" reads, so one reading tells them apart and
// gives their numbers. Returns as readCorner does.
template <typename Pass>
int readFirstCorner(const char* token, Form* form, Pass* pass, Corner* corner)
{
    // A plain loop: the library's substring search costs more than the short token.
    for (const char* at = token; *at; at++)
        if (at[0] == '/' && at[1] == '/') {
            *form = FORM_VERTEX_NORMAL;
            return readCornerOf(token, *form, pass, corner);
        }
    Recorder recorder;
    Corner ignored;
    int read = readCornerOf(token, FORM_VERTEX_TEXTURE_NORMAL, &recorder, &ignored);
    *form = read == 3 ? FORM_VERTEX_TEXTURE_NORMAL : read == 2 ? FORM_VERTEX_TEXTURE : FORM_VERTEX;
    if (*form == FORM_VERTEX)
        read = std::min(read, 1);
    for (int place = VERTEX; place < read; place++)
        if (!pass->keep(place, recorder.numbers[place], corner))
            return -1;
    return read;
}

// A place of the form that no number of the face has filled yet holds the 0 it keeps. It goes
// through keep as if read, so that it is refused where its kind has an array: it names no entry.
template <typename Pass>
bool keepUnread(Form form, Pass* pass, Corner* corner)
{
    for (int place = VERTEX; place <= NORMAL; place++)
        if (formGives(form, place) && corner->index[place] == 0 && !pass->keep(place, 0, corner))
            return false;
    return true;
}

// Reads the face after its f token and hands its fan of triangles to pass, which has keep (above)
// and triangle(a, b, c). Its first three corners make a triangle whatever was read of them: a number
// that fails to read leaves its place as the face's last number read there, 0 before the first.
// Each corner read after them adds one. False when keep fails.
template <typename Pass>
inline bool readFace(Scanner* scanner, Pass* pass)
{
    char first[kLineSize]; // whatever token follows, the next line's keyword included
    readToken(scanner, first);
    Form form;
    Corner kept = {};
    if (readFirstCorner(first, &form, pass, &kept) < 0 || !keepUnread(form, pass, &kept))
        return false;
    Fan fan = {};
    addCorner(&fan, 0, kept, pass);
    bool last = false;
    if (readCorner(scanner, form, pass, &kept, &last) < 0)
        return false;
    addCorner(&fan, 1, kept, pass);
    if (!last && readCorner(scanner, form, pass, &kept, &last) < 0)
        return false;
    for (int k = 2;; k++) {
        addCorner(&fan, k, kept, pass);
        if (last)
            break;
        int read = readCorner(scanner, form, pass, &kept, &last);
        if (read < 0)
            return false;
        if (read == 0)
            break;
    }
    endFan(fan, pass);
    return true;
}

// Reads the corners of an l or p line after its keyword as a face's corners are read, the first
// setting the form, and hands each to each(corner) once its numbers are kept. The line ends at the
// first corner without a number. False when keep fails.
template <typename Pass, typename Each>
bool readCornerRun(Scanner* scanner, Pass* pass, Each each)
{
    char first[kLineSize]; // whatever token follows, the next line's keyword included, as for faces
    readToken(scanner, first);
    Form form;
    Corner kept = {};
    int read = readFirstCorner(first, &form, pass, &kept);
    if (read <= 0)
        return read == 0;
    if (!keepUnread(form, pass, &kept))
        return false;
    each(kept);
    for (bool last = false; !last;) {
        read = readCorner(scanner, form, pass, &kept, &last);
        if (read <= 0)
            return read == 0;
        each(kept);
    }
    return true;
}

// An l line: a segment for every pair of neighbouring corners.
template <typename Pass>
bool readPolyline(Scanner* scanner, Pass* pass)
{
    Corner previous;
    bool first = true;
    return readCornerRun(scanner, pass, [&](const Corner& corner) {
        if (!first)
            pass->segment(previous, corner);
        previous = corner;
        first = false;
    });
}

// A p line: a point for every corner.
template <typename Pass>
bool readPoints(Scanner* scanner, Pass* pass)
{
    return readCornerRun(scanner, pass, [&](const Corner& corner) { pass->point(corner); });
}

// One line read (at most kLineSize - 1 bytes) without its last byte, whatever that is: the line end
// when the line has one, else the last byte read; and the carriage return before a line end, which
// files with CR LF line ends would otherwise put into every name.
inline const char* groupName(Scanner* scanner, char* line)
{
    size_t length = readLine(scanner, line);
    bool crlf = length >= 2 && line[length - 1] == '\n' && line[length - 2] == '\r';
    if (length > 0)
        line[length - 1] = '\0';
    if (crlf)
        line[length - 2] = '\0';
    return line;
}

// Reads size numbers into values, which start as zeros, and returns how many read. Reading stops at
// the first number that fails, leaving it and the later ones 0; the rest of the line is read as
// statements of its own.
inline int readVertexNumbers(Scanner* scanner, int size, float* values)
{
    for (int i = 0; i < size; i++)
        if (!readFloat(scanner, &values[i]))
            return i;
    return size;
}

// A vertex's colour (statements.h), its numbers on the vertex's line. Where they were not all there,
// but something was read, the rest of the line is skipped; what follows a colour is read as
// statements of its own.
inline bool readColour(Scanner* scanner, float* rgb)
{
    for (int i = 0; i < kColourSize; i++) {
        // Blanks but the line end: a number on the next line is none of this line's.
        int c;
        while ((c = peekChar(scanner)) != EOF && c != '\n' && c != '\r' && isBlank(c))
            scanner->cur++;
        if (c == EOF || c == '\n' || c == '\r')
            return false;
        uint64_t before = scanOffset(*scanner);
        if (!readFloat(scanner, &rgb[i])) {
            if (i > 0 || scanOffset(*scanner) != before)
                skipLine(scanner);
            return false;
        }
    }
    return true;
}

// Reads the rest of a naming line, kind the first letter of its keyword, and hands what it names to
// sink->group, library, material, object or smoothing: a group's name as groupName gives it, an
// object's as trimmedName, a smoothing group as smoothingGroupOf, the others' as lineName.
template <typename Sink>
bool readNamingLine(Scanner* scanner, char kind, Sink* sink)
{
    char line[kLineSize];
    if (kind == 'g')
        return sink->group(groupName(scanner, line));
    readLine(scanner, line);
    switch (kind) {
    case 'm': return sink->library(lineName(line));
    case 'u': return sink->material(lineName(line));
    case 'o': return sink->object(trimmedName(line));
    default: return sink->smoothing(smoothingGroupOf(line));
    }
}

// Reads a vertex line of place after its token: its numbers into sink->vertex, then, where one
// follows, its colour into sink->colour; a sink without kNumbers gets no numbers, and the line is
// skipped.
template <typename Sink>
bool readVertexLine(Scanner* scanner, int place, Sink* sink)
{
    if constexpr (!Sink::kNumbers) {
        skipLine(scanner);
        return sink->vertex(place, nullptr);
    } else {
        float values[3] = {0, 0, 0};
        bool whole = readVertexNumbers(scanner, kEntrySize[place], values) == kEntrySize[place];
        if (!sink->vertex(place, values))
            return false;
        float rgb[kColourSize] = {0, 0, 0};
        return !colourMayFollow(place, whole) || !readColour(scanner, rgb) || sink->colour(rgb);
    }
}

// Reads the statement after its token, which readToken has read, and hands it to sink, with the
// calls of a pass's record (passes.h); every other keyword's line is skipped. False when the sink
// stops the pass.
template <typename Sink>
bool readStatement(Scanner* scanner, const char* token, Sink* sink)
{
    // token[1] is there to look at: the token's second byte or its NUL.
    switch (keywordAt(token, token + 2)) {
    case VERTEX_DATA: {
        int place = vertexPlace(static_cast<unsigned char>(token[1]));
        if (place >= 0)
            return readVertexLine(scanner, place, sink);
        if (!sink->unknownVertex(token))
            return false;
        skipLine(scanner);
        return true;
    }
    case FACE:
        return readFace(scanner, sink);
    case POLYLINE:
        return readPolyline(scanner, sink);
    case POINTS:
        return readPoints(scanner, sink);
    case NAMING:
        return readNamingLine(scanner, token[0], sink);
    default:
        skipLine(scanner);
        return true;
    }
}

} // namespace vyr

#endif

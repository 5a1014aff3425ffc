// What the statements of an OBJ file mean, for both of the reader's lexers (exact.h, readfast.cpp):
// the keywords, what a vertex line holds, the places a corner gives, relative numbers, the fan of a
// face, and the names that naming lines give.
#ifndef VYR_STATEMENTS_H
#define VYR_STATEMENTS_H

#include "scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vyr {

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

// What a line is by its keyword. v, f, g, mtllib and usemtl are told apart by their first letter
// (v's by their second); o, s, l and p take their statement only as a whole keyword, so that other
// words that begin with those letters are skipped.
enum KeywordKind { VERTEX_DATA, FACE, POLYLINE, POINTS, NAMING, SKIPPED, UNTOLD };

// The kind of the keyword at at: in a token read, which its NUL ends, or in the window, where a
// blank ends it and end bounds the look (UNTOLD: the window ends too early to tell).
inline KeywordKind keywordAt(const char* at, const char* end)
{
    // The keywords of nearly every line first, ahead of the switch.
    if (*at == 'v')
        return VERTEX_DATA;
    if (*at == 'f')
        return FACE;
    switch (*at) {
    case 'g':
    case 'm':
    case 'u': return NAMING;
    case 'o':
    case 's':
    case 'l':
    case 'p': break;
    default: return SKIPPED;
    }
    if (end - at < 2)
        return UNTOLD;
    if (at[1] != '\0' && !isBlank(static_cast<unsigned char>(at[1])))
        return SKIPPED;
    return *at == 'l' ? POLYLINE : *at == 'p' ? POINTS : NAMING;
}

// Floats per entry of a place's array.
constexpr int kEntrySize[] = {3, 2, 3};

// The place of a vertex keyword by the byte after its v, 0 for v alone: v, vt or vn; -1 for another
// v keyword. Only that letter counts ("vnx" is a normal).
inline int vertexPlace(int second)
{
    if (second == '\0')
        return VERTEX;
    if (second == 'n')
        return NORMAL;
    return second == 't' ? TEXTURE : -1;
}

// A vertex line holds kEntrySize[place] numbers; the numbers that read fill the entry from its
// start, the rest of it 0. A vertex whose three coordinates all read takes a colour from three more
// numbers on its line when all three read (a fourth coordinate alone, w, is no colour).
constexpr int kColourSize = 3;

// Whether a colour may follow the numbers of a vertex line of place, whole when they all read.
inline bool colourMayFollow(int place, bool whole)
{
    return place == VERTEX && whole;
}

// A corner whose numbers are all read, numbers by place: each place its form gives takes its number
// through resolve(place, number, &index), which may refuse it; the places the form does not give
// hold 0.
template <typename Resolve>
inline __attribute__((always_inline)) bool keepCorner(Form form, const int64_t* numbers, Corner* corner,
                                                      Resolve resolve)
{
    for (int place = VERTEX; place <= NORMAL; place++) {
        corner->index[place] = 0;
        if (formGives(form, place) && !resolve(place, numbers[place], &corner->index[place]))
            return false;
    }
    return true;
}

// The number a corner number stands for: a relative one, below 0, counts back from the latest entry
// of its place read so far, -1 naming it; read() says how many those are, asked for relative
// numbers alone.
template <typename Read>
inline int64_t absoluteNumber(int64_t number, Read read)
{
    return __builtin_expect(number < 0, 0) ? static_cast<int64_t>(read()) + 1 + number : number;
}

// A face's fan of triangles: its corner k, from k = 2 on, closes the triangle of its first corner,
// the corner before it and itself.
struct Fan {
    Corner first, previous;
    int triangles;
};

// The face's corner k, and its triangle into sink->triangle(a, b, c).
template <typename Sink>
inline void addCorner(Fan* fan, int k, const Corner& corner, Sink* sink)
{
    if (k == 0)
        fan->first = corner;
    if (k >= 2) {
        sink->triangle(fan->first, fan->previous, corner);
        fan->triangles++;
    }
    fan->previous = corner;
}

// The face's end: sink->polygon(triangles) with its fan's triangle count.
template <typename Sink>
inline void endFan(const Fan& fan, Sink* sink)
{
    sink->polygon(fan.triangles);
}

// The name of an mtllib, usemtl or newmtl line, in place in the rest of the line: its second word
// when it has two or more, its only word, or the line unchanged when it has none.
inline char* lineName(char* line)
{
    char* first = line;
    while (*first && isBlank(static_cast<unsigned char>(*first)))
        first++;
    if (!*first)
        return line;
    char* firstEnd = first;
    while (*firstEnd && !isBlank(static_cast<unsigned char>(*firstEnd)))
        firstEnd++;
    char* second = firstEnd;
    while (*second && isBlank(static_cast<unsigned char>(*second)))
        second++;
    if (!*second) {
        *firstEnd = '\0';
        return first;
    }
    char* secondEnd = second;
    while (*secondEnd && !isBlank(static_cast<unsigned char>(*secondEnd)))
        secondEnd++;
    *secondEnd = '\0';
    return second;
}

// The name of an o line, in place in the rest of the line: all of it, less the blanks (the line end
// included) at either end, so that a name may hold blanks.
inline char* trimmedName(char* line)
{
    while (*line && isBlank(static_cast<unsigned char>(*line)))
        line++;
    char* end = line + std::strlen(line);
    while (end > line && isBlank(static_cast<unsigned char>(end[-1])))
        end--;
    *end = '\0';
    return line;
}

// The smoothing group of an s line from the rest of the line: its first word's number when that word
// is decimal digits alone (at most UINT32_MAX), else 0, as "off" is.
inline uint32_t smoothingGroupOf(const char* line)
{
    while (*line && isBlank(static_cast<unsigned char>(*line)))
        line++;
    uint64_t group = 0;
    const char* digit = line;
    for (; isDigit(*digit); digit++)
        group = std::min<uint64_t>(group * 10 + static_cast<uint64_t>(*digit - '0'), UINT32_MAX);
    bool word = *digit && !isBlank(static_cast<unsigned char>(*digit));
    return digit == line || word ? 0 : static_cast<uint32_t>(group);
}

} // namespace vyr

#endif

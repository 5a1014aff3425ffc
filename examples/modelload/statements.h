// What the statements of an OBJ file mean, for both of the reader's lexers (exact.h, readfast.cpp):
// the keywords, the places a corner gives, and the names that naming lines give.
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

// What a line is by its keyword. v, f, g, mtllib and usemtl are told apart by their first letter
// (v's by their second); o, s, l and p take their statement only as a whole keyword, so that other
// words that begin with those letters are skipped.
enum KeywordKind { VERTEX_DATA, FACE, POLYLINE, POINTS, NAMING, SKIPPED, UNTOLD };

// The kind of the keyword at at: in a token read, which its NUL ends, or in the window, where a
// blank ends it and end bounds the look (UNTOLD: the window ends too early to tell).
inline KeywordKind keywordAt(const char* at, const char* end)
{
    switch (*at) {
    case 'v': return VERTEX_DATA;
    case 'f': return FACE;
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

// The place of a vertex keyword, told apart by its second letter alone ("vnx" is a normal), or -1
// for another v keyword.
inline int vertexPlace(const char* token)
{
    if (token[1] == '\0')
        return VERTEX;
    if (token[1] == 'n')
        return NORMAL;
    return token[1] == 't' ? TEXTURE : -1;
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

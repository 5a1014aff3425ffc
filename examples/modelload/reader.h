// The OBJ reader's private terms and records, shared by its exact rules, its fast path and its
// threads.
#ifndef VYR_READER_H
#define VYR_READER_H

#include "cores.h"
#include "scan.h"
#include "base.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

namespace vyr {

// Terms of the OBJ reader, used throughout its sources:
// - A place is one of the three numbers of a corner (vertex, texture coordinate, normal), and so the
//   array that number indexes. A face's form says which places its corners give; its first corner
//   sets it.
// - The exact rules read every statement through the scanner (statements.h): one keyword switch,
//   and one reading rule for each statement. Whatever reads otherwise gives what they give.
// - The fast path (readfast.cpp) reads the common, well-formed lines straight from the scanner's
//   window, only where their form proves that the exact rules would read them alike, and leaves the
//   rest to them at its token.
// - The two passes: counting sizes every array, filling stores into them. The one pass stores into
//   growing arrays and checks the corner numbers against the totals at its end; a file it cannot
//   show to read as the two passes read it goes back to them. Threads count and fill chunks of the
//   file apart and join them in file order (readthreads.cpp).
// - A naming line is a g, mtllib or usemtl line: its effect depends on the lines before it in the
//   whole file, so every pass hands it on in file order.
// - A sink takes what is read: each pass is one, for the exact rules (passes.h) and, through the
//   record it keeps (Counts, Fill, OnePass below), for the fast path.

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

// What the exact rules make of a line by its keyword. v, f, g, mtllib and usemtl are told apart by
// their first letter (v's by their second), as the first readers told them; o, s, l and p, which
// came later, take their statement only as a whole keyword, so that other words that begin with
// those letters are skipped as before.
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

// The next entry of a kind's array of size floats per entry; an entry beyond count goes to surplus.
inline float* nextEntry(float* array, int size, uint32_t count, uint32_t* read, float* surplus)
{
    float* entry = *read < count ? array + (size_t{*read} + 1) * size : surplus;
    (*read)++;
    return entry;
}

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

// A vertex's colour, kept until the read ends: few files have colours, and some give them to a few
// vertices only.
struct VertexColour {
    uint32_t vertex;
    float rgb[3];
};

// Faces of more than three corners left to check once the vertices are all read, as runs of faces
// of one size in a row: face k of the run has the fan triangles first + k * triangles on. Most
// files are all quads or all triangles, so a run spans a whole chunk and keeping one costs nothing.
struct PolygonRun {
    uint32_t first;
    uint32_t triangles; // each face's
    uint32_t faces;
};

// Keeps the face whose fan is the triangles first to first + triangles - 1, in the last run where
// it is that run's next face.
inline void keepPolygon(Growing<PolygonRun>* runs, uint32_t first, uint32_t triangles)
{
    if (runs->size > 0) {
        PolygonRun& last = runs->data[runs->size - 1];
        if (last.triangles == triangles && uint64_t{last.first} + uint64_t{last.faces} * triangles == first) {
            last.faces++;
            return;
        }
    }
    *append(runs, 1) = {first, triangles, 1};
}

// Splits again, in place and into as many triangles, every face of the runs whose fan does not lie
// inside it (polygons.cpp), on up to threads threads, once the model's vertices are all read.
void splitConcaveFaces(VyrModel* model, const Growing<PolygonRun>& runs, unsigned threads);
// The same on the calling thread for the faces of runs whose vertices are numbered up to stored,
// which must all be stored; runs keeps the others.
void splitStoredFaces(VyrModel* model, Growing<PolygonRun>* runs, uint32_t stored);

// Twice the area vector of the fan triangle t, from its first corner.
inline void fanTurn(const float* vertices, const VyrTriangle& t, float* cross)
{
    const float* a = vertices + 3 * size_t(t.vertexidx[0]);
    const float* b = vertices + 3 * size_t(t.vertexidx[1]);
    const float* c = vertices + 3 * size_t(t.vertexidx[2]);
    const float u[] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    cross[0] = u[1] * v[2] - u[2] * v[1];
    cross[1] = u[2] * v[0] - u[0] * v[2];
    cross[2] = u[0] * v[1] - u[1] * v[0];
}

// Twice the area vector of a face: the sum of its fan triangles'.
inline void faceArea(const float* vertices, const VyrTriangle* fan, uint32_t triangles, float* area)
{
    area[0] = area[1] = area[2] = 0;
    float cross[3];
    for (uint32_t j = 0; j < triangles; j++) {
        fanTurn(vertices, fan[j], cross);
        for (int axis = 0; axis < 3; axis++)
            area[axis] += cross[axis];
    }
}

// Whether a fan triangle whose area vector is cross turns against its face, whose area vector is
// area. A triangle of no area (collinear corners) turns no way.
inline bool turnsAgainst(const float* cross, const float* area)
{
    return cross[0] * area[0] + cross[1] * area[1] + cross[2] * area[2] < 0;
}

// Whether no triangle of the fan from fan on turns against its face, whose area vector is the sum
// of theirs: the rule for every face, as fanLiesInside states it.
inline bool fanTurnsFaceWay(const float* vertices, const VyrTriangle* fan, uint32_t triangles)
{
    float area[3];
    faceArea(vertices, fan, triangles, area);
    float cross[3];
    for (uint32_t j = 0; j < triangles; j++) {
        fanTurn(vertices, fan[j], cross);
        if (turnsAgainst(cross, area))
            return false;
    }
    return true;
}

// fanTurnsFaceWay for the two triangles of a face of four corners, each area vector worked out
// once instead of twice: the same sums and products, so the same result for every input.
inline bool quadFanTurnsFaceWay(const float* vertices, const VyrTriangle* fan)
{
    float first[3], second[3];
    fanTurn(vertices, fan[0], first);
    fanTurn(vertices, fan[1], second);
    const float area[] = {first[0] + second[0], first[1] + second[1], first[2] + second[2]};
    return !turnsAgainst(first, area) && !turnsAgainst(second, area);
}

// Whether the fan of triangles from fan on lies inside its face: no triangle turns against the
// whole face, as in every convex face. One rule for every number of corners, a face of four, as
// most files are made of, in fewer steps; so a quad that is not flat is judged against the whole,
// not by how its two triangles turn to each other. vertices is the array the fan's vertex numbers
// index. Inline, so that the passes can look at most faces as they store them, while their
// vertices are at hand.
inline bool fanLiesInside(const float* vertices, const VyrTriangle* fan, uint32_t triangles)
{
    return triangles == 2 ? quadFanTurnsFaceWay(vertices, fan) : fanTurnsFaceWay(vertices, fan, triangles);
}

// Whether every vertex of a fan is numbered up to last.
inline bool fanNamesUpTo(const VyrTriangle* fan, uint32_t triangles, uint32_t last)
{
    if (fan[0].vertexidx[0] > last || fan[0].vertexidx[1] > last)
        return false;
    for (uint32_t j = 0; j < triangles; j++)
        if (fan[j].vertexidx[2] > last)
            return false;
    return true;
}

// Whether a fan whose vertices are all among the first read entries lies inside its face, where
// that can be told now; else (a vertex to come) the face is checked at the end.
inline bool fanSeenInside(const float* vertices, uint32_t read, const VyrTriangle* fan, uint32_t triangles)
{
    return fanNamesUpTo(fan, triangles, read) && fanLiesInside(vertices, fan, triangles);
}

// What only some files carry, kept in lists until the read ends: vertex colours, l and p lines, and
// the faces of more than three corners, whose fans are checked against their vertices at the end.
struct Extras {
    Growing<VertexColour> colours;
    Growing<VyrSegment> segments;
    Growing<uint32_t> points;
    Growing<PolygonRun> polygons;
};

// What the counting pass has counted so far. It needs no numbers, only the entries and triangles.
struct Counts {
    static constexpr bool kNumbers = false;
    uint64_t vertices, uvs, normals, triangles; // checked against countLimit at the end
    uint32_t* groupTriangles;                   // the current group's count

    void vertex(int place, const float*)
    {
        uint64_t* counted[] = {&vertices, &uvs, &normals};
        (*counted[place])++;
    }
    void triangle(const Corner&, const Corner&, const Corner&)
    {
        triangles++;
        (*groupTriangles)++;
    }
    void polygon(int) {}
};

// Where the filling pass stores what it reads.
struct Fill {
    static constexpr bool kNumbers = true;
    VyrModel* model;
    uint32_t read[3];   // entries of each place's kind read so far, surplus ones included
    uint32_t triangles; // triangles stored
    uint32_t* list;     // the current group's triangle list
    uint32_t filled;    // its entries stored
    uint32_t room;      // its size
    Extras* extras;
    bool dropped;        // a triangle was surplus: the fans after it may not lie where they are counted
    uint32_t readBefore; // vertices numbered above this are the pass's own (on threads, its chunk's)
    // On threads, the vertices numbered up to this are stored by chunks that are filled; it rises as
    // they finish. Null on one thread.
    const std::atomic<uint32_t>* storedByOthers;

    // The entry's numbers into the next entry of its array; an entry beyond the count is dropped.
    void vertex(int place, const float* values)
    {
        float* arrays[] = {model->vertices, model->uvs, model->normals};
        const uint32_t counts[] = {model->vertexcount, model->uvcount, model->normalcount};
        float surplus[3];
        float* entry = nextEntry(arrays[place], kEntrySize[place], counts[place], &read[place], surplus);
        std::memcpy(entry, values, sizeof(float) * kEntrySize[place]);
    }
    // The colour of the vertex just read, unless it was dropped.
    void colour(const float* rgb)
    {
        if (read[VERTEX] <= model->vertexcount)
            *append(&extras->colours, 1) = {read[VERTEX], {rgb[0], rgb[1], rgb[2]}};
    }
    void segment(const Corner& a, const Corner& b)
    {
        *append(&extras->segments, 1) = {{a.index[VERTEX], b.index[VERTEX]}, {a.index[TEXTURE], b.index[TEXTURE]}};
    }
    void point(const Corner& a) { *append(&extras->points, 1) = a.index[VERTEX]; }
    // A triangle beyond the counted total or the group's list is surplus and dropped.
    void triangle(const Corner& a, const Corner& b, const Corner& c)
    {
        if (triangles == model->trianglecount || filled == room) {
            dropped = true;
            return;
        }
        setCorners(&model->triangles[triangles], a, b, c);
        list[filled++] = triangles++;
    }
    // A face of more fan triangles than one is kept for the end unless its fan is seen to lie inside
    // it now, from vertices that are stored: this pass's own, and on threads those of the chunks
    // filled (the others' may be being stored still).
    void polygon(int fan)
    {
        if (fan < 2 || dropped)
            return;
        uint32_t first = triangles - static_cast<uint32_t>(fan);
        const VyrTriangle* stored = model->triangles + first;
        uint32_t low = std::min(stored[0].vertexidx[0], stored[0].vertexidx[1]), high = std::max(stored[0].vertexidx[0], stored[0].vertexidx[1]);
        for (int j = 0; j < fan; j++) {
            low = std::min(low, stored[j].vertexidx[2]);
            high = std::max(high, stored[j].vertexidx[2]);
        }
        bool atHand = high <= std::min(read[VERTEX], model->vertexcount) &&
                      (low > readBefore || (storedByOthers && high <= storedByOthers->load(std::memory_order_acquire)));
        if (!atHand || !fanLiesInside(model->vertices, stored, static_cast<uint32_t>(fan)))
            keepPolygon(&extras->polygons, first, static_cast<uint32_t>(fan));
    }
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

// What the one pass has stored so far.
struct OnePass {
    static constexpr bool kNumbers = true;
    Growing<float> entries[3];      // by place, each from its entry 0 of zeros
    Growing<VyrTriangle> triangles;
    int64_t largest[3];             // the largest corner number of each place, resolved
    bool given[3];                  // whether any corner gave a number of the place
    Extras extras; // no segments or points: the one pass leaves l and p lines to the two passes

    void vertex(int place, const float* values)
    {
        std::memcpy(append(&entries[place], kEntrySize[place]), values, sizeof(float) * kEntrySize[place]);
    }
    void colour(const float* rgb)
    {
        uint32_t vertex = static_cast<uint32_t>(entries[VERTEX].size / kEntrySize[VERTEX] - 1);
        *append(&extras.colours, 1) = {vertex, {rgb[0], rgb[1], rgb[2]}};
    }
    void triangle(const Corner& a, const Corner& b, const Corner& c)
    {
        VyrTriangle* stored = append(&triangles, 1);
        setCorners(stored, a, b, c);
        stored->facetidx = 0;
    }
    // As Fill's: the vertices read so far are at hand.
    void polygon(int fan)
    {
        if (fan < 2)
            return;
        size_t first = triangles.size - static_cast<size_t>(fan);
        uint64_t read = entries[VERTEX].size / kEntrySize[VERTEX] - 1;
        if (!fanSeenInside(entries[VERTEX].data, static_cast<uint32_t>(std::min<uint64_t>(read, UINT32_MAX)),
                           triangles.data + first, static_cast<uint32_t>(fan)))
            keepPolygon(&extras.polygons, static_cast<uint32_t>(first), static_cast<uint32_t>(fan));
    }
};

inline uint64_t entriesRead(const OnePass& pass, int place)
{
    return pass.entries[place].size / kEntrySize[place] - 1;
}

// ---- The fast path (readfast.cpp) ----
// From the cursor, reads the statements of the common, well-formed kinds that lie whole in the
// window (vertex lines, faces of plain corners, comments and other skipped lines) into the pass's
// record, exactly as the exact rules would, and stops at the first one it cannot prove it reads
// alike, leaving the cursor at its token or at the window end. Naming lines are always left to the
// exact rules. A statement whose token starts at or after offset stop is not read. True when it
// paused for its caller to show progress, and is to be called again.
bool readFast(Scanner* scanner, Counts* counts, uint64_t stop);
bool readFast(Scanner* scanner, Fill* fill, uint64_t stop);
bool readFast(Scanner* scanner, OnePass* pass, uint64_t stop);
// The statement at the cursor when it is the input's last, read as readFast reads statements into
// the one pass: that stops short of the input's end, which it cannot tell from the window's, and of
// a last line without its line end. False when not.
bool readOnceLastLine(Scanner* scanner, OnePass* pass);
// The vertex line at the cursor when its numbers lie outside the fast path's forms, read as the
// exact rules read it: when they end within the line, with only blanks after them, the counting
// pass, which skips the line, agrees with them. False when not.
bool readOnceExactVertex(Scanner* scanner, OnePass* pass);
// The first byte of the statement at the cursor when it is a naming line that both passes read
// whole (short, in the window, without a backslash); 0 when it is not.
char wholeNamingLine(Scanner* scanner);

} // namespace vyr

#endif

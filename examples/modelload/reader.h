// The OBJ reader's private terms and records, shared by its exact rules, its fast path and its
// threads.
#ifndef VYR_READER_H
#define VYR_READER_H

#include "base.h"
#include "cores.h"
#include "scan.h"
#include "statements.h"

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

// Whether the fan of triangles from fan on lies inside its face: every triangle turns the way of
// the whole face, whose area vector is the sum of theirs; triangles of no area (collinear corners)
// turn no way. A face of four corners, as most files are made of, is checked in fewer steps: its two
// triangles turn the same way. vertices is the array the fan's vertex numbers index. Inline, so that
// the passes can look at most faces as they store them, while their vertices are at hand.
inline bool fanLiesInside(const float* vertices, const VyrTriangle* fan, uint32_t triangles)
{
    auto at = [&](uint32_t number) { return vertices + 3 * size_t(number); };
    auto dot = [](const float* u, const float* v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    const float* a = at(fan[0].vertexidx[0]);
    if (triangles == 2) {
        // (u x v).(u x w) = (u.u)(v.w) - (u.v)(u.w), with u the diagonal: the two triangles turn the
        // same way unless it is above 0.
        const float* b = at(fan[0].vertexidx[1]);
        const float* c = at(fan[0].vertexidx[2]);
        const float* d = at(fan[1].vertexidx[2]);
        const float u[] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]}, v[] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                    w[] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        return dot(u, u) * dot(v, w) - dot(u, v) * dot(u, w) <= 0;
    }
    float area[3];
    faceArea(vertices, fan, triangles, area);
    float cross[3];
    for (uint32_t j = 0; j < triangles; j++) {
        fanTurn(vertices, fan[j], cross);
        if (dot(cross, area) < 0)
            return false;
    }
    return true;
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

    // The fast path: corner numbers are not looked at, and a face line it leaves to the exact rules
    // is taken back from the mark made before it.
    bool resolve(int, int64_t, uint32_t*) { return true; }
    uint64_t mark() const { return triangles; }
    void takeBack(uint64_t mark)
    {
        *groupTriangles -= static_cast<uint32_t>(triangles - mark);
        triangles = mark;
    }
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

    // The fast path: a number out of range is left to the exact rules, which report it with its
    // line; a face line left to them is taken back from the mark made before it, every triangle
    // stored since then in the current group's list.
    bool resolve(int place, int64_t number, uint32_t* index) const;
    uint32_t mark() const { return triangles; }
    void takeBack(uint32_t mark)
    {
        filled -= triangles - mark;
        triangles = mark;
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
// array is never indexed: its numbers stay 0.
inline bool resolveIndex(const IndexRange& range, int place, int64_t number, uint32_t* index)
{
    if (!range.present[place]) {
        *index = 0;
        return true;
    }
    int64_t resolved = absoluteNumber(number, [&] { return range.read[place]; });
    if (resolved < 1 || resolved > range.count[place])
        return false;
    *index = static_cast<uint32_t>(resolved);
    return true;
}

inline bool Fill::resolve(int place, int64_t number, uint32_t* index) const
{
    return resolveIndex(indexRange(*this), place, number, index);
}

// What the one pass has stored so far.
struct OnePass {
    static constexpr bool kNumbers = true;
    Growing<float> entries[3];      // by place, each from its entry 0 of zeros
    Growing<VyrTriangle> triangles;
    int64_t largest[3];             // the largest corner number of each place, resolved; 0 for none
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

    // The fast path. The totals are not known yet: a number is kept as it resolves, and the largest
    // of each place is checked against its total at the end; one naming no entry even now (0, or
    // relative to before the first) is left to the two passes, which report it. A face line left to
    // the exact rules is taken back from the mark made before it; the numbers it gave stay in
    // largest, which can only make the one pass leave the file to the two passes.
    bool resolve(int place, int64_t number, uint32_t* index);
    size_t mark() const { return triangles.size; }
    void takeBack(size_t mark) { triangles.size = mark; }
};

inline uint64_t entriesRead(const OnePass& pass, int place)
{
    return pass.entries[place].size / kEntrySize[place] - 1;
}

inline __attribute__((always_inline)) bool OnePass::resolve(int place, int64_t number, uint32_t* index)
{
    int64_t resolved = absoluteNumber(number, [&] { return entriesRead(*this, place); });
    if (resolved < 1)
        return false;
    largest[place] = std::max(largest[place], resolved);
    *index = static_cast<uint32_t>(resolved);
    return true;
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

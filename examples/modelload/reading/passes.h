// The OBJ reader's passes: the record each keeps as it reads (counting, filling, the one pass),
// which both lexers hand the same calls.
#ifndef VYR_PASSES_H
#define VYR_PASSES_H

#include "base.h"
#include "growing.h"
#include "naming.h"
#include "polygons.h"
#include "scan.h"
#include "statements.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vyr {

// How the reader reads:
// - The exact rules read every statement through the scanner (exact.h), by what statements mean
//   (statements.h). The fast path (readfast.cpp) reads the common, well-formed lines straight from
//   the scanner's window, only where their form proves that the exact rules would read them alike,
//   and leaves the rest to them at its token.
// - The two passes: counting sizes every array, filling stores into them. The one pass
//   (readonce.cpp) stores into growing arrays and checks the corner numbers against the totals at
//   its end; a file it cannot show to read as the two passes read it goes back to them. Threads
//   count and fill chunks of the file apart and join them in file order (readthreads.cpp).
// - Each pass keeps one record below, and both lexers hand it what they read:
//     kNumbers                      whether a vertex line's numbers are read; else the line is skipped
//     vertex(place, values)         an entry of place's array; values null without kNumbers
//     colour(rgb)                   the colour of the vertex just read
//     unknownVertex(token)          another v keyword (the exact rules alone)
//     keep(place, number, corner)   a corner number as the exact rules read it, or its error
//     resolve(place, number, index) the same from the fast path, which leaves a number the pass
//                                   refuses to the exact rules, which report it
//     triangle(a, b, c)             a triangle of a face's fan, then polygon(triangles): its count
//     segment(a, b), point(a)       l and p lines (the exact rules alone)
//     group, library, material, object, smoothing: a naming line, kept (naming.h)
//     mark(), takeBack(mark)        what the fast path stored of a face line it leaves to the exact
//                                   rules is taken back
//   The methods that return bool return false to stop the pass.

inline constexpr const char* kPlaceNames[] = {"vertex", "texture coordinate", "normal"};

// The next entry of a kind's array of size floats per entry; an entry beyond count goes to surplus.
inline float* nextEntry(float* array, int size, uint32_t count, uint32_t* read, float* surplus)
{
    float* entry = *read < count ? array + (size_t{*read} + 1) * size : surplus;
    (*read)++;
    return entry;
}

// A vertex's colour, kept until the read ends: few files have colours, and some give them to a few
// vertices only.
struct VertexColour {
    uint32_t vertex;
    float rgb[3];
};

// What only some files carry, kept in lists until the read ends: vertex colours, l and p lines, and
// the faces of more than three corners, whose fans are checked against their vertices at the end.
struct Extras {
    Growing<VertexColour> colours;
    Growing<VyrSegment> segments;
    Growing<uint32_t> points;
    Growing<PolygonRun> polygons;
};

void freeExtras(Extras* extras);
// The lists of from after those of into, in file order.
void joinExtras(Extras* into, const Extras& from);
// The extras into the model, which has none yet: its colours array (every entry 1 1 1 but those the
// colours give), segments and points; and its faces of more than three corners split so that their
// triangles lie inside them, on up to threads threads.
void takeExtras(VyrModel* model, const Extras& extras, unsigned threads);

// Owns the extras' lists while a pass fills them.
struct OwnedExtras {
    Extras lists;
    OwnedExtras() = default;
    OwnedExtras(const OwnedExtras&) = delete;
    OwnedExtras& operator=(const OwnedExtras&) = delete;
    ~OwnedExtras() { freeExtras(&lists); }
};

// What the counting pass has counted so far, and its g and mtllib lines. It needs no numbers, only
// the entries and triangles.
struct Counts {
    static constexpr bool kNumbers = false;
    uint64_t vertices = 0, uvs = 0, normals = 0, triangles = 0; // checked against countLimit at the end
    std::vector<NamingLine> lines; // with the triangles counted before each
    Error* error = nullptr;        // where an unknown v keyword is reported

    bool vertex(int place, const float*)
    {
        uint64_t* counted[] = {&vertices, &uvs, &normals};
        (*counted[place])++;
        return true;
    }
    bool unknownVertex(const char* token)
    {
        fail(error, stdout, "vyrFirstPass(): Unknown token \"%s\".\n", token);
        return false;
    }
    bool keep(int, int64_t, Corner*) { return true; }
    bool resolve(int, int64_t, uint32_t*) { return true; }
    void triangle(const Corner&, const Corner&, const Corner&) { triangles++; }
    void polygon(int) {}
    void segment(const Corner&, const Corner&) {}
    void point(const Corner&) {}
    bool group(const char* name) { return keepNamingLine(&lines, 'g', name, triangles); }
    bool library(const char* name) { return keepNamingLine(&lines, 'm', name, triangles); }
    bool material(const char*) { return true; }
    bool object(const char*) { return true; }
    bool smoothing(uint32_t) { return true; }
    uint64_t mark() const { return triangles; }
    void takeBack(uint64_t mark) { triangles = mark; }
};

// Where the filling pass stores what it reads, and its g, usemtl, o and s lines. Each group line
// moves the triangle list on: on one thread to the list of the group of its name, where the counting
// pass made it (a name only this pass meets leaves the current group), filled up to its counted
// size (capacities, in list order); on threads to the next of the segments its chunk's counting
// found, and a group line past them stops the pass.
struct Fill {
    static constexpr bool kNumbers = true;
    VyrModel* model = nullptr;
    uint32_t read[3] = {0, 0, 0}; // entries of each place's kind read so far, surplus ones included
    uint32_t triangles = 0;       // triangles stored
    uint32_t* list = nullptr;     // the current group's triangle list
    uint32_t filled = 0;          // its entries stored
    uint32_t room = 0;            // its size
    Extras* extras = nullptr;
    bool dropped = false;    // a triangle was surplus: the fans after it may not lie where they are counted
    uint32_t readBefore = 0; // vertices numbered above this are the pass's own (on threads, its chunk's)
    // On threads, the vertices numbered up to this are stored by chunks that are filled; it rises as
    // they finish. Null on one thread.
    const std::atomic<uint32_t>* storedByOthers = nullptr;
    Scanner* scanner = nullptr; // where a corner number out of range is reported, with its line,
    Error* error = nullptr;     // into error
    std::vector<NamingLine> lines; // with the triangles stored before each
    VyrGroup* currentGroup = nullptr;                  // one thread
    const std::vector<uint32_t>* capacities = nullptr; // one thread: each list's size
    const std::vector<Segment>* segments = nullptr;    // threads: the chunk's
    size_t currentSegment = 0;                         // threads

    // The entry's numbers into the next entry of its array; an entry beyond the count is dropped.
    bool vertex(int place, const float* values)
    {
        float* arrays[] = {model->vertices, model->uvs, model->normals};
        const uint32_t counts[] = {model->vertexcount, model->uvcount, model->normalcount};
        float surplus[3];
        float* entry = nextEntry(arrays[place], kEntrySize[place], counts[place], &read[place], surplus);
        std::memcpy(entry, values, sizeof(float) * kEntrySize[place]);
        return true;
    }
    // The colour of the vertex just read, unless it was dropped.
    bool colour(const float* rgb)
    {
        if (read[VERTEX] <= model->vertexcount)
            *append(&extras->colours, 1) = {read[VERTEX], {rgb[0], rgb[1], rgb[2]}};
        return true;
    }
    bool unknownVertex(const char*) { return true; }
    bool keep(int place, int64_t number, Corner* corner)
    {
        return resolve(place, number, &corner->index[place]) || outOfRange(place, number);
    }
    // A number out of range: the error, with the number's line, where the scanner still is.
    bool outOfRange(int place, int64_t number);
    bool resolve(int place, int64_t number, uint32_t* index) const;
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
    bool group(const char* name);
    bool library(const char*) { return true; }
    bool material(const char* name) { return keepNamingLine(&lines, 'u', name, triangles); }
    bool object(const char* name) { return keepNamingLine(&lines, 'o', name, triangles); }
    bool smoothing(uint32_t group) { return keepNamingLine(&lines, 's', "", triangles, group); }
    // Every triangle stored since the mark is in the current group's list.
    uint32_t mark() const { return triangles; }
    void takeBack(uint32_t mark)
    {
        filled -= triangles - mark;
        triangles = mark;
    }
};

// A filling pass that stores on after the entries (read, by place) and triangles that the
// statements before it gave, its extras into extras and its errors, with their lines from scanner,
// into error.
Fill startFill(VyrModel* model, const uint32_t (&read)[3], uint32_t triangles, Extras* extras, Scanner* scanner,
               Error* error);
// On one thread: the triangles from here on go into group's list, on from where it stands.
void enterGroup(Fill* fill, VyrGroup* group);
// And the current group's list stands where the pass has filled it.
void leaveGroup(Fill* fill);
// On threads: the triangles from here on go into the segment's part of its group's list.
void enterSegment(Fill* fill, const Segment& segment);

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

// What the one pass has stored so far, and its naming lines. It meets no l or p line (those go to
// the two passes), and its exact rules read naming lines alone.
struct OnePass {
    static constexpr bool kNumbers = true;
    Growing<float> entries[3];      // by place, each from its entry 0 of zeros
    Growing<VyrTriangle> triangles;
    int64_t largest[3];             // the largest corner number of each place, resolved; 0 for none
    Extras extras;                  // no segments or points
    std::vector<NamingLine> lines;  // every one, with the triangles stored before it

    bool vertex(int place, const float* values)
    {
        std::memcpy(append(&entries[place], kEntrySize[place]), values, sizeof(float) * kEntrySize[place]);
        return true;
    }
    bool colour(const float* rgb)
    {
        uint32_t vertex = static_cast<uint32_t>(entries[VERTEX].size / kEntrySize[VERTEX] - 1);
        *append(&extras.colours, 1) = {vertex, {rgb[0], rgb[1], rgb[2]}};
        return true;
    }
    // The totals are not known yet: a number is kept as it resolves, and the largest of each place
    // is checked against its total at the end; one naming no entry even now (0, or relative to
    // before the first) is left to the two passes, which report it.
    bool resolve(int place, int64_t number, uint32_t* index);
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
    bool group(const char* name) { return keepNamingLine(&lines, 'g', name, triangles.size); }
    bool library(const char* name) { return keepNamingLine(&lines, 'm', name, triangles.size); }
    bool material(const char* name) { return keepNamingLine(&lines, 'u', name, triangles.size); }
    bool object(const char* name) { return keepNamingLine(&lines, 'o', name, triangles.size); }
    bool smoothing(uint32_t group) { return keepNamingLine(&lines, 's', "", triangles.size, group); }
    // The numbers of a face line taken back stay in largest, which can only make the one pass leave
    // the file to the two passes.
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

} // namespace vyr

#endif

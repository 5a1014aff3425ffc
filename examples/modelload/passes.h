// The OBJ reader's passes: the record each keeps as it reads (counting, filling, the one pass), and
// each as a sink of the exact rules.
#ifndef VYR_PASSES_H
#define VYR_PASSES_H

#include "base.h"
#include "cores.h"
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

// Terms of the OBJ reader, used throughout its sources:
// - A place is one of the three numbers of a corner (vertex, texture coordinate, normal), and so the
//   array that number indexes. A face's form says which places its corners give; its first corner
//   sets it.
// - The exact rules read every statement through the scanner (exact.h): one keyword switch, and one
//   reading rule for each statement, by what statements mean (statements.h). Whatever reads
//   otherwise gives what they give.
// - The fast path (readfast.cpp) reads the common, well-formed lines straight from the scanner's
//   window, only where their form proves that the exact rules would read them alike, and leaves the
//   rest to them at its token.
// - The two passes: counting sizes every array, filling stores into them. The one pass stores into
//   growing arrays and checks the corner numbers against the totals at its end; a file it cannot
//   show to read as the two passes read it goes back to them. Threads count and fill chunks of the
//   file apart and join them in file order (readthreads.cpp).
// - A naming line is a g, mtllib or usemtl line: its effect depends on the lines before it in the
//   whole file, so every pass hands it on in file order.
// - A sink takes what is read: each pass is one, for the exact rules and, through the record it
//   keeps (Counts, Fill, OnePass below), for the fast path.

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

// Group and library lines as they come, in file order.
struct CountLines {
    VyrModel* model;
    Libraries* libraries;
    const Files* files;
    size_t blockSize;

    uint32_t* group(const char* name) { return &obtainGroup(model, name)->trianglecount; }

    bool library(const char* name, Error* error)
    {
        std::free(model->mtllib);
        model->mtllib = nullptr;
        model->mtllib = copyString(name);
        return libraries->use(model, name, *files, blockSize, error);
    }
};

// The counting pass as a sink. lines takes the group and library lines, whose effects depend on
// the lines before them in the whole file: in file order, or as a chunk's lines to join later.
template <typename Lines>
struct Counting {
    static constexpr bool kNumbers = false;
    Counts counts;
    Lines* lines;
    Error* error;

    Counts* record() { return &counts; }
    bool vertex(int place, const float* values)
    {
        counts.vertex(place, values);
        return true;
    }
    bool unknownVertex(const char* token)
    {
        fail(error, stdout, "vyrFirstPass(): Unknown token \"%s\".\n", token);
        return false;
    }
    bool keep(int, int64_t, Corner*) { return true; }
    void triangle(const Corner& a, const Corner& b, const Corner& c) { counts.triangle(a, b, c); }
    void polygon(int) {}
    void segment(const Corner&, const Corner&) {}
    void point(const Corner&) {}
    bool group(const char* name)
    {
        counts.groupTriangles = lines->group(name);
        return true;
    }
    bool library(const char* name) { return lines->library(name, error); }
    bool material(const char*) { return true; }
    bool object(const char*) { return true; }
    bool smoothing(uint32_t) { return true; }
};


inline constexpr const char* kPlaceNames[] = {"vertex", "texture coordinate", "normal"};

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

// What the filling pass keeps beside the arrays it fills: the current group and material, where
// errors go, and the runs of its faces.
struct Filling {
    Fill fill;
    Scanner* scanner;
    Error* error;
    const std::vector<uint32_t>* capacities;
    VyrGroup* group;
    uint32_t material;
    FaceRuns* runs;

    bool keep(int place, int64_t number, Corner* corner)
    {
        if (resolveIndex(indexRange(fill), place, number, &corner->index[place]))
            return true;
        const VyrModel* model = fill.model;
        const uint32_t counts[] = {model->vertexcount, model->uvcount, model->normalcount};
        // The number has just been read, so the scanner is still on its line.
        uint32_t line = lineAt(scanner, scanOffset(*scanner));
        fail(error, stderr, "vyrReadOBJ() failed: \"%s\", line %u: %s index %lld out of range 1 to %u.\n",
                  model->filepath, line, kPlaceNames[place], static_cast<long long>(number), counts[place]);
        return false;
    }

    // The group's list is filled on from where it stands.
    void enterGroup(VyrGroup* entered)
    {
        leaveGroup();
        size_t position = 0;
        for (VyrGroup* at = fill.model->groups; at != entered; at = at->next)
            position++;
        group = entered;
        fill.list = group->triangleidx;
        fill.filled = group->trianglecount;
        fill.room = (*capacities)[position];
    }

    void leaveGroup()
    {
        if (group)
            group->trianglecount = fill.filled;
    }
};

// The filling pass as a sink. lines takes the group and material lines, and may refuse a vertex
// line that the fast path did not read (the threads count those apart from how they fill them).
template <typename Lines>
struct FillSink {
    static constexpr bool kNumbers = true;
    Filling* filling;
    Lines* lines;

    Fill* record() { return &filling->fill; }
    bool vertex(int place, const float* values)
    {
        if (!lines->entry())
            return false;
        filling->fill.vertex(place, values);
        return true;
    }
    bool colour(const float* rgb)
    {
        filling->fill.colour(rgb);
        return true;
    }
    bool unknownVertex(const char*) { return true; }
    bool keep(int place, int64_t number, Corner* corner) { return filling->keep(place, number, corner); }
    void triangle(const Corner& a, const Corner& b, const Corner& c) { filling->fill.triangle(a, b, c); }
    void polygon(int triangles) { filling->fill.polygon(triangles); }
    void segment(const Corner& a, const Corner& b) { filling->fill.segment(a, b); }
    void point(const Corner& a) { filling->fill.point(a); }
    bool group(const char* name) { return lines->group(filling, name); }
    bool library(const char*) { return true; }
    bool material(const char* name)
    {
        lines->material(filling, name);
        return true;
    }
    bool object(const char* name)
    {
        lines->object(filling, name);
        return true;
    }
    bool smoothing(uint32_t group)
    {
        lines->smoothing(filling, group);
        return true;
    }
};

// A group line of the filling pass: the group, when the counting pass made it, takes the current
// material. A name only this pass meets has no group; the current one stays.
VyrGroup* groupLine(VyrModel* model, const char* name, uint32_t material);
// A usemtl line before triangle: the material, looked up in file order, notice and all, the current
// group's, and that of the faces from triangle on.
uint32_t materialLine(VyrModel* model, const char* name, VyrGroup* group, FaceRuns* runs, uint64_t triangle);

// Group and material lines as they come, in file order.
struct FillLines {
    bool entry() { return true; }

    bool group(Filling* filling, const char* name)
    {
        if (VyrGroup* group = groupLine(filling->fill.model, name, filling->material))
            filling->enterGroup(group);
        return true;
    }

    void material(Filling* filling, const char* name)
    {
        filling->material = materialLine(filling->fill.model, name, filling->group, filling->runs, filling->fill.triangles);
    }

    void object(Filling* filling, const char* name) { filling->runs->objectLine(filling->fill.triangles, name); }

    void smoothing(Filling* filling, uint32_t group)
    {
        filling->runs->set(FaceRuns::SMOOTHING, filling->fill.triangles, group);
    }
};

} // namespace vyr

#endif

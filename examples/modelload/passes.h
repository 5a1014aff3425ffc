// The OBJ reader's passes as sinks of the exact rules, and the steps of a read that the entry point
// (readobj.cpp) and the threads (readthreads.cpp) share.
#ifndef VYR_PASSES_H
#define VYR_PASSES_H

#include "cores.h"
#include "reader.h"
#include "statements.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace vyr {

// Progress over the passes: with two, the first is the first half.
// On threads, each adds what it has scanned to scanned, and thread 0 shows the sum.
struct Pace {
    Progress* progress;         // null: not the thread that shows it
    std::atomic<uint64_t>* scanned;  // null: on one thread, where the scanner's offset tells
    uint64_t size;
    int pass;
    uint64_t last;                   // the offset at the last update
    int passes = 2;

    void update(const Scanner& scanner)
    {
        uint64_t offset = scanOffset(scanner);
        uint64_t done = offset;
        if (scanned) {
            done = (*scanned += offset > last ? offset - last : 0);
            last = offset;
        }
        if (progress && size > 0)
            progress->update((pass + std::min(1.0, double(done) / double(size))) / passes);
    }
};

// The libraries that mtllib lines name. Each line replaces the model's table, and only the filling
// pass looks names up, so the model ends with the table of the last line whose library could be
// read. Each distinct name is read once, at its first line, where its error or warning belongs: a
// file may name one library a million times.
struct Libraries {
    std::unordered_map<std::string, MaterialTable> tables; // empty for an optional one unread
    MaterialTable* last = nullptr; // the last line's table that could be read; elements stay put
    bool anyUnread = false;

    Libraries() = default;
    Libraries(const Libraries&) = delete;
    Libraries& operator=(const Libraries&) = delete;
    ~Libraries()
    {
        for (auto& entry : tables)
            freeMaterials(entry.second);
    }

    bool use(const VyrModel* model, const char* name, const Files& files, size_t blockSize, Error* error)
    {
        auto found = tables.find(name);
        if (found == tables.end()) {
            found = tables.emplace(name, MaterialTable{nullptr, 0}).first;
            if (!readMaterialTable(model->filepath, name, files, blockSize, &found->second, error))
                return false;
        }
        if (found->second.materials)
            last = &found->second;
        else
            anyUnread = true;
        return true;
    }

    // What the lines leave in the model, as vyrReadMTL line by line would.
    void handTo(VyrModel* model)
    {
        MaterialTable table = MaterialTable{nullptr, 0};
        if (last) {
            table = *last;
            *last = MaterialTable{nullptr, 0};
        } else if (anyUnread) {
            table = defaultMaterials();
        }
        model->materials = table.materials;
        model->materialcount = table.count;
    }
};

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

// What each face is read under, built line by line in file order into the model's runs (see VyrRun)
// by every way of reading, so that all give the same runs.
struct FaceRuns {
    enum Kind { MATERIAL, OBJECT, SMOOTHING };
    std::vector<VyrRun> runs[3];
    std::vector<std::string> objects; // the object table: "" first where faces come before any o line
    std::unordered_map<std::string, uint32_t> objectIndex;
    // Whether a usemtl line was read: a model's faces are then in their material runs' materials,
    // not in their groups', which are the last usemtl line's.
    bool materialLines = false;

    // From triangle on, the faces of kind have value; a run that no face has joined gives way.
    void set(Kind kind, uint64_t triangle, uint32_t value);
    // An o line naming name, before triangle. Only faces before the first o line are in the object
    // without a name; a file that names its first object before any face has none.
    void objectLine(uint64_t triangle, const char* name);
    // The runs and the object table into the model, which has none yet: material runs after any
    // usemtl line, even where no face leaves material 0.
    void handTo(VyrModel* model) const;
};

// What the filling pass keeps beside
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

// Reads the statements from the cursor into sink, up to the first whose token starts at or after
// stop (UINT64_MAX: all): each by the fast path where the settings allow and it can, else by the
// exact rules. False when the pass fails or the sink stops it.
template <typename Sink>
bool readStatements(Scanner* scanner, Sink* sink, uint64_t stop, const ReadSettings& settings, Pace* pace)
{
    char token[kLineSize];
    for (;;) {
        while (!settings.exact && readFast(scanner, sink->record(), stop))
            pace->update(*scanner);
        if (stop != UINT64_MAX && tokenOffset(scanner) >= stop)
            return true;
        if (!readToken(scanner, token))
            return true;
        pace->update(*scanner);
        if (!readStatement(scanner, token, sink))
            return false;
    }
}

// What the counting pass found, once every statement has been counted: the tables of the library
// lines, and the counts, which must fit their fields.
bool finishCounting(VyrModel* model, const Counts& counts, Libraries* libraries, Error* error);
// Every array at its counted size, zero-filled so that entry 0 and the index kinds a face does not
// give are 0. The group lists' sizes go into capacities, in list order, since the filling pass
// counts each group's triangles again.
void allocateArrays(VyrModel* model, std::vector<uint32_t>* capacities);
// The filling pass from the cursor to the end, with filling as it stands.
bool fillToEnd(Scanner* scanner, Filling* filling, const ReadSettings& settings, Progress* progress);

// The OBJ file's errors: it cannot be opened (or read to its end, a directory, say), or cannot be
// read twice. Each fills error and returns false.
bool cannotOpen(const char* path, Error* error);
bool failToOpen(OpenResult opened, const char* path, Error* error);
bool readToEnd(const Scanner& scanner, const char* path, Error* error);

} // namespace vyr

#endif

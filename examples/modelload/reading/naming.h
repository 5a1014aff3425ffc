// Naming lines, g, mtllib, usemtl, o and s: their effect depends on the lines before them in the
// whole file, so each pass keeps them in file order, and every way of reading replays them alike
// (naming.cpp): the groups and libraries they make, then what each face is read under.
#ifndef VYR_NAMING_H
#define VYR_NAMING_H

#include "base.h"
#include "files.h"
#include "readmtl.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vyr {

// A naming line as a pass keeps it.
struct NamingLine {
    char kind;          // 'g', 'm', 'u', 'o' or 's': the first letter of its keyword
    std::string name;   // but 's'
    uint64_t triangles; // the triangles the pass had counted or stored before it
    uint32_t value;     // 's': the smoothing group
    VyrGroup* group;    // 'g': its group, once the counted replay has made it
};

// Keeps a naming line for its replay; true, for a pass's record to go on.
inline bool keepNamingLine(std::vector<NamingLine>* lines, char kind, const char* name, uint64_t triangles,
                           uint32_t value = 0)
{
    lines->push_back({kind, name, triangles, value, nullptr});
    return true;
}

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

// Triangles of one group in a row, and where they go in its list.
struct Segment {
    VyrGroup* group;
    uint32_t start;
    uint32_t count;
};

// What the counting pass's naming lines make, replayed in file order: the groups, in the order of
// their first lines, each with the triangles counted in it, and the libraries.
struct CountedNames {
    VyrModel* model;
    const Files* files;
    size_t blockSize;
    Libraries libraries;
    VyrGroup* group; // the current group, which the triangles counted now go to
};

// A stretch of counted statements, triangles in all, with its naming lines in file order: a g line
// makes its group, which the triangles after it count into up to the next one; an mtllib line
// names the model's library and reads it. Each run of the stretch's triangles in one group goes
// into segments when given, the run of the group current at its start first. False, with error set,
// when a library cannot be read.
bool replayCounted(CountedNames* names, std::vector<NamingLine>* lines, uint64_t triangles,
                   std::vector<Segment>* segments, Error* error);

// What the filling pass's naming lines give the faces, replayed in file order.
struct FilledNames {
    VyrModel* model;
    VyrGroup* group;   // the current group, which a usemtl line gives its material
    uint32_t material; // the current material, which a g line gives its group
    FaceRuns runs;
};

// The naming lines of a stretch of filled statements, in file order: a g line gives its group,
// where the counting pass made it, the current material and makes it current (a name only the
// filling pass meets has no group: the current one stays); a usemtl line looks its material up,
// notice and all, for the current group and the faces after it; o and s lines set the object and
// the smoothing group of the faces after them.
void replayFilled(FilledNames* names, const std::vector<NamingLine>& lines);

} // namespace vyr

#endif

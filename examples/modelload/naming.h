// Naming lines, g, mtllib, usemtl, o and s, whose effect depends on the lines before them in the
// whole file: the material libraries they read and the runs of faces they make.
#ifndef VYR_NAMING_H
#define VYR_NAMING_H

#include "cores.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vyr {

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
    std::vector<std::string> objects; // the object table, "" first once there is an o line
    std::unordered_map<std::string, uint32_t> objectIndex;

    // From triangle on, the faces of kind have value; a run that no face has joined gives way.
    void set(Kind kind, uint64_t triangle, uint32_t value);
    // An o line naming name, before triangle.
    void objectLine(uint64_t triangle, const char* name);
    // The runs and the object table into the model, which has none yet.
    void handTo(VyrModel* model) const;
};

} // namespace vyr

#endif

// One description of a model as JSON, the same from vyr info --json, Python's Model.info() and the
// web package's model.info(): counts, extents, groups in file order with their material by name,
// objects, smoothing groups, and every material with all its values and its maps with all their
// options. Also the steps that vyr info's text shares with it.
#ifndef VYR_DESCRIPTION_H
#define VYR_DESCRIPTION_H

#include "vyr.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The description of model, read from the file named file: the object with keys file, mtllib,
// counts, extents, centre, groups, objects, smoothinggroups and materials (README.md, "vyr info").
nlohmann::ordered_json describeModel(const std::string& file, const VyrModel& model);

// A description as JSON text, indent blanks a level (-1: on one line). Every float is its shortest
// text (vyrFloatText), an infinity 1e999 or -1e999, as the MTL writer writes it, and NaN null, since
// JSON has no such numbers. Names come from files and need not be UTF-8: bytes that are not become
// U+FFFD.
std::string describedText(const nlohmann::ordered_json& description, int indent);

// The box around the vertices (vyrBounds: NaN coordinates skipped), its size and its centre.
struct Extents {
    float minimum[3];
    float maximum[3];
    float size[3];
    float centre[3];
};
Extents extentsOf(const VyrModel& model);

// The groups in the order the file first named them (the model keeps them newest first).
std::vector<const VyrGroup*> groupsInFileOrder(const VyrModel& model);

// The name of a group's material; NULL without a material table.
const char* groupMaterialName(const VyrModel& model, const VyrGroup& group);

// The names of the materials a group's faces are in, in the order they come, where they are not
// all the group's own; empty otherwise.
std::vector<const char*> faceMaterials(const VyrModel& model, const VyrGroup& group);

// The smoothing groups other than 0 (off), in number order, with their triangles.
std::map<uint32_t, uint32_t> smoothingGroups(const VyrModel& model);

// The triangles of each object, in table order.
std::vector<uint32_t> objectTriangles(const VyrModel& model);

#endif

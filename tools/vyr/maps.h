// Where a model's texture maps are on disk: what vyr info shows and vyr convert rewrites. A material
// library is found beside the OBJ file (the OBJ path's directory and the mtllib name, as the reader
// builds it), and a map's path is relative to that library's directory.
#ifndef VYR_TOOL_MAPS_H
#define VYR_TOOL_MAPS_H

#include "vyr.h"

#include <filesystem>
#include <optional>
#include <string>

// The directory of the model's material library (vyrMaterialDirectory); empty for the working
// directory.
std::filesystem::path materialDirectory(const VyrModel& model);

// The image file a material's map names, found as the library finds it (vyrMapPath), or nothing when
// there is none.
std::optional<std::filesystem::path> findMapImage(const VyrModel& model, const VyrMaterial& material, VyrMapSlot slot);

#endif

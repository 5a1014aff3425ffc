// What vyr info says of a model: counts, extents, groups, objects, smoothing groups and materials
// with their values and texture maps.
#ifndef VYR_TOOL_DESCRIBE_H
#define VYR_TOOL_DESCRIBE_H

#include "vyr.h"

#include <nlohmann/json.hpp>

#include <string>

// The text vyr info prints for the model read from path, on standard output.
void printDescription(const std::string& path, const VyrModel& model);

// The object vyr info --json gives the model read from path.
nlohmann::ordered_json describeModel(const std::string& path, const VyrModel& model);

#endif

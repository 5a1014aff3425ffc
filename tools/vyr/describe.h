// What vyr info prints of a model as text: counts, extents, groups, objects, smoothing groups and
// materials with their given values and texture maps.
#ifndef VYR_TOOL_DESCRIBE_H
#define VYR_TOOL_DESCRIBE_H

#include "vyr.h"

#include <string>

// The text vyr info prints for the model read from path, on standard output.
void printDescription(const std::string& path, const VyrModel& model);

#endif

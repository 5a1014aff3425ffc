// How drawing and writing reconcile a mode with what the model has (model.cpp).
#ifndef VYR_MODES_H
#define VYR_MODES_H

#include "vyr.h"

namespace vyr {

// Drawing and writing reconcile a mode with the model by the same checks, in this order, each with
// its caller's own line: flat normals without facet normals, smooth normals without normals,
// texture coordinates without them, flat with smooth (smooth wins), colours without materials,
// materials without them, colours with materials (materials win), vertex colours without colours,
// vertex colours with colours (vertex colours win). Each check that fires reports its line
// (standard output) and clears one bit; the later checks see what the earlier ones left. A caller
// to whom a check means nothing (the writer writes no colours) gives it no line: it is not made.
constexpr int kModeChecks = 9;
VyrMode reconcileMode(const VyrModel* model, VyrMode mode, const char* const (&warnings)[kModeChecks]);

} // namespace vyr

#endif

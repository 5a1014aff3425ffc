// The OBJ and MTL writers without their fatal exits (writeobj.cpp, writemtl.cpp), as the public
// entry points share them: each returns whether it wrote and leaves the error in an Error for its
// caller to print or hand over.
#ifndef VYR_WRITEOBJ_H
#define VYR_WRITEOBJ_H

#include "base.h"

namespace vyr {

// The writers without the process exit: false, with error set, when a file could not be written;
// any earlier file of the same name is then left as it was.
bool writeObj(VyrModel* model, const char* filename, VyrMode mode, Error* error);
bool writeMtl(VyrModel* model, const char* objpath, const char* mtlname, Error* error);

} // namespace vyr

#endif

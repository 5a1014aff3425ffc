// Where the readers take their files from: the disk, or an application's callbacks, the OBJ file
// perhaps memory seen directly.
#ifndef VYR_FILES_H
#define VYR_FILES_H

#include "scan.h"
#include "vyr.h"

namespace vyr {

// Where the readers take their files from: the disk (Files{}), or an application's callbacks; the
// OBJ file may be memory seen directly, which reads as fast as a file and on threads too.
struct Files {
    const VyrFileAccess* access; // null: the disk
    const MemoryFile* obj;       // not null: the OBJ file is this memory, whatever its path
    bool mtlOptional;            // a library that cannot be read is a warning, not a fatal error
};

// An access whose open answers every path with text (null: no path opens), as vyrLoadOBJFromMemory
// gives its one material library to every mtllib line. text must outlive the access's files.
VyrFileAccess textAccess(const MemoryFile* text);

} // namespace vyr

#endif
